'use strict';
// How JavaScript importers and functions answer: by returning a value, a
// promise, or through "success", also detached from its bridge object. Each
// case runs in its own node process: a lost answer leaves a pool thread
// waiting, which a time-out turns into a failure instead of a hang.
const test = require('node:test');
const assert = require('node:assert');
const { runNode } = require('./helpers');

// Runs `entry` with the options text and prints what it ended with, after
// giving stray rejections and late answers time to surface.
function outcome(entry, options) {
  const script = `const log = [];
    process.on('exit', () => process.stdout.write(JSON.stringify(log)));
    const T = b.types;
    const finish = (ok, text) => { log.push(ok ? 'css ' + text : 'error ' + JSON.parse(text).message); setTimeout(() => {}, 30); };
    const result = { stats: {} };
    const options = { result, ...(${options}), success: () => finish(true, result.css.toString()), error: (e) => finish(false, e) };
    const ok = b.${entry}(options);
    if (${entry.endsWith('Sync')}) finish(ok, ok ? result.css.toString() : result.error);`;
  const child = runNode(script, { timeout: 10000 });
  assert.strictEqual(child.error, undefined, `timed out; stderr: ${child.stderr}`);
  assert.strictEqual(child.status, 0, child.stderr);
  return JSON.parse(child.stdout);
}

test('an asynchronous importer or function answering by return or promise does not leave its render waiting', async (t) => {
  const rows = [
    { name: 'an importer returning an object', options: `{ data: '@import "q";', importer: () => ({ contents: 'q{r:s}' }) }`, log: ['css q {\nr: s; }\n'] },
    { name: 'a function returning a value', options: `{ data: 'a{b:f()}', functions: { 'f()': () => T.String('x') } }`, log: ['css a {\nb: x; }\n'] },
    { name: 'an importer returning null declines', options: `{ data: '@import "q";', importer: () => null }`, log: ['error File to import not found or unreadable: q.'] },
    { name: 'a promise that fulfils', options: `{ data: '@import "q";', importer: async () => { await null; return { contents: 'q{r:s}' }; } }`, log: ['css q {\nr: s; }\n'] },
    { name: '"success" called after the promise was answered', options: `{ data: '@import "q";', importer: async (u, p, done) => { setTimeout(() => { try { done.success({}); } catch (e) { log.push(/^"success" was called (on|for) /.test(e.message) ? 'refused' : e.message); } }, 5); return { contents: '' }; } }`, log: ['css ', 'refused'] },
    { name: '"success" called detached', options: `{ data: '@import "q";', importer: (u, p, done) => { const s = done.success; setTimeout(() => s({ contents: 'q{r:s}' }), 5); } }`, log: ['css q {\nr: s; }\n'] },
  ];
  for (const row of rows) {
    await t.test(row.name, () => assert.deepStrictEqual(outcome('render', row.options), row.log));
  }
});

test('a promise returned in a synchronous render is an error answer, never an unhandled rejection', async (t) => {
  const rows = [
    { name: 'a fulfilled promise', options: `{ data: '@import "q";', importer: async () => ({ contents: 'q{r:s}' }) }`, log: ['error A synchronous render cannot take a Promise as an answer; use render() or renderFile()'] },
    { name: 'a rejected promise is the error, not an unhandled rejection', options: `{ data: '@import "q";', importer: async () => { throw new Error('no'); } }`, log: ['error no'] },
    { name: 'a pending promise, whose later rejection stays handled', options: `{ data: 'a{b:f()}', functions: { 'f()': () => new Promise((res, rej) => setTimeout(() => rej(new Error('late')), 5)) } }`, log: ['error error in C function f: A synchronous render cannot take a Promise as an answer; use render() or renderFile()'] },
  ];
  for (const row of rows) {
    await t.test(row.name, () => assert.deepStrictEqual(outcome('renderSync', row.options), row.log));
  }
});
