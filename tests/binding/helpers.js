'use strict';
// Shared set-up of the add-on tests: the module, small fixture folders and
// promise forms of the asynchronous renders.
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const binding = require('../..');

// Renders synchronously; answers the result object with the return value.
function renderSync(options, entry = 'renderSync') {
  const result = options.result || { stats: {} };
  const ok = binding[entry]({ ...options, result });
  return { ok, result, css: result.css && result.css.toString() };
}

// Renders asynchronously; resolves with { ok, result, css, error }.
function render(options, entry = 'render') {
  return new Promise((resolve) => {
    const result = options.result || { stats: {} };
    const returned = binding[entry]({
      ...options,
      result,
      success(...args) {
        resolve({ ok: true, args, returned, result, css: result.css.toString() });
      },
      error(json, ...rest) {
        resolve({ ok: false, args: [json, ...rest], returned, result, error: JSON.parse(json) });
      },
    });
  });
}

const fixtures = [];
process.on('exit', () => fixtures.forEach((dir) => fs.rmSync(dir, { recursive: true, force: true })));

// A fresh folder holding the given files ({ 'name': 'text' }), removed at exit.
function fixture(files = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-'));
  fixtures.push(dir);
  for (const [name, text] of Object.entries(files)) {
    const file = path.join(dir, name);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, text);
  }
  return dir;
}

// The path index.js loads, for tests that start another node process.
const modulePath = path.resolve(__dirname, '..', '..');

// Runs a script in a fresh node process that loads the add-on as `b` (unless
// `load` is false). The time-out turns a hang into a failed test.
function runNode(script, { args = [], load = true, timeout = 30000 } = {}) {
  const prelude = `const M = ${JSON.stringify(modulePath)};\n${load ? 'const b = require(M);\n' : ''}`;
  return spawnSync(process.execPath, [...args, '-e', prelude + script], { encoding: 'utf8', timeout });
}

module.exports = { binding, types: binding.types, renderSync, render, fixture, modulePath, runNode };
