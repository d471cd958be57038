'use strict';
// The add-on inside the life of a process: garbage collection while callbacks
// run, worker threads, and exits while a render waits on JavaScript. Each case
// runs in its own node process, so a crash or a hang fails it.
const test = require('node:test');
const assert = require('node:assert');
const { runNode } = require('./helpers');

function assertExit(child, status, stdout) {
  assert.strictEqual(child.error, undefined, `timed out or failed to start; stderr: ${child.stderr}`);
  assert.strictEqual(child.signal, null, child.stderr);
  assert.strictEqual(child.status, status, child.stderr);
  if (stdout !== undefined) assert.strictEqual(child.stdout, stdout);
}

test('a garbage collection while a bridge object is alive does not crash', async (t) => {
  const rows = [
    {
      name: 'gc() inside a synchronous function',
      script: `const r = { stats: {} };
        b.renderSync({ data: 'a{b:f()}', result: r, functions: { 'f()': () => { global.gc(); return b.types.String('x'); } } });
        process.stdout.write(r.css.toString());`,
      stdout: 'a {\nb: x; }\n',
    },
    {
      name: 'an asynchronous importer allocating millions of objects',
      script: `b.render({ data: '@import "q";', result: { stats: {} }, error: (e) => process.stdout.write(e),
          success: () => process.stdout.write('done'),
          importer: (u, p, done) => { let keep = []; for (let i = 0; i < 3e6; i++) keep.push({ i }); keep = null; done.success({ contents: '' }); } });`,
      stdout: 'done',
    },
    {
      name: 'eight asynchronous renders answering from timers while the program allocates',
      script: `let left = 8; const junk = [];
        const timer = setInterval(() => { for (let i = 0; i < 2e5; i++) junk[i % 5e4] = { i, s: 'x' + i }; }, 1);
        const data = Array.from({ length: 20 }, (_, i) => '@import "q' + i + '";').join('');
        for (let n = 0; n < 8; n++) {
          b.render({ data, result: { stats: {} }, error: (e) => process.stdout.write(e),
            importer: (u, p, done) => { setTimeout(() => done.success({ contents: '' }), 5); },
            success: () => { if (--left === 0) { clearInterval(timer); process.stdout.write('done'); } } });
        }`,
      stdout: 'done',
    },
  ];
  for (const row of rows) {
    await t.test(row.name, () => assertExit(runNode(row.script, { args: ['--expose-gc'] }), 0, row.stdout));
  }
});

test('the add-on is refused off the main thread, whichever thread loads first', async (t) => {
  const worker = `const { Worker } = require('worker_threads');
    const w = new Worker('try { require(' + JSON.stringify(M) + '); } catch (e) { require("worker_threads").parentPort.postMessage(e.message); }', { eval: true });`;
  const mainRenders = `const r = { stats: {} }; require(M).renderSync({ data: 'a{b:c}', result: r }); process.stdout.write(' main: ' + r.css);`;
  const refused = 'The velmora add-on can only be loaded on the main thread, not in a worker thread';
  const rows = [
    { name: 'worker first, main thread after', load: false, script: `${worker} w.on('message', (m) => { process.stdout.write(m); ${mainRenders} });` },
    { name: 'main thread first, worker after', load: true, script: `${worker} w.on('message', (m) => { process.stdout.write(m); ${mainRenders} });` },
  ];
  for (const row of rows) {
    await t.test(row.name, () => assertExit(runNode(row.script, { load: row.load }), 0, `${refused} main: a {\nb: c; }\n`));
  }
});

test('an exit while an asynchronous render waits on JavaScript does not hang', async (t) => {
  const pending = `b.render({ data: '@import "q";', result: { stats: {} }, importer: () => {}, success() {}, error() {} });
    b.render({ data: 'a{b:f()}', result: { stats: {} }, functions: { 'f()': () => {} }, success() {}, error() {} });`;
  const rows = [
    { name: 'process.exit(3)', script: `${pending} setTimeout(() => process.exit(3), 50);`, status: 3 },
    { name: 'an uncaught exception', script: `${pending} setTimeout(() => { throw new Error('boom'); }, 50);`, status: 1 },
    { name: 'process.exit() inside the importer', script: `b.render({ data: '@import "q";', result: { stats: {} }, importer: () => process.exit(4), success() {}, error() {} });`, status: 4 },
  ];
  for (const row of rows) {
    await t.test(row.name, () => assertExit(runNode(row.script, { timeout: 10000 }), row.status));
  }
});
