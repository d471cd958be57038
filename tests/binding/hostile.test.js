'use strict';
// Whatever JavaScript hands the add-on, the process neither crashes nor hangs:
// each case ends in a clear error for the call or the render.
const test = require('node:test');
const assert = require('node:assert');
const { binding, renderSync, render, types: T, runNode } = require('./helpers');

const failure = (r) => (r.error || (r.result.error && JSON.parse(r.result.error)));

test('a kept bridge cannot answer after its call has ended', async (t) => {
  for (const run of [renderSync, render]) {
    await t.test(run.name, async () => {
      let kept;
      const importer = (url, prev, done) => {
        kept = done;
        if (run === renderSync) return { contents: 'b{c:d}' };
        return void done.success({ contents: 'b{c:d}' });
      };
      const r = await run({ data: '@import "q";', importer });
      assert.strictEqual(r.ok, true);
      assert.deepStrictEqual(r.result.stats.includedFiles, ['q']);
      assert.throws(() => kept.success({ contents: 'late' }), /^Error: "success" was called (on a bridge whose call has ended|for a call that is not waiting)/);
    });
  }
});

test('an unbound bridge object cannot answer', async () => {
  let Bridge;
  await render({ data: '@import "q";', importer: (u, p, done) => { Bridge = done.constructor; done.success({ contents: '' }); } });
  assert.throws(() => new Bridge().success({ contents: '' }), /call has ended/);
  assert.throws(() => Bridge.prototype.success.call({}, {}), TypeError);
});

test('a repeated "success" is refused and answers nothing', async () => {
  const refused = [];
  const r = await render({
    data: '@import "a";\n@import "b";',
    importer: (url, prev, done) => {
      done.success({ contents: '' });
      try { done.success(new Error('second answer')); } catch (e) { refused.push(e.message); }
    },
  });
  assert.strictEqual(r.ok, true, JSON.stringify(r.error));
  assert.deepStrictEqual(r.result.stats.includedFiles, ['a', 'b']);
  assert.deepStrictEqual(refused, Array(2).fill('"success" was called for a call that is not waiting for an answer'));
});

test('a late "success" from an earlier call never answers a later one', async () => {
  let first;
  let refused = 0;
  const r = await render({
    data: '@import "a";\n@import "b";',
    importer: (url, prev, done) => {
      if (url === 'a') {
        first = done;
        return void done.success({ contents: '' });
      }
      setTimeout(() => {
        try { first.success(new Error('misrouted')); } catch (e) { refused += 1; }
        done.success({ contents: '' });
      }, 5);
    },
  });
  assert.strictEqual(r.ok, true, JSON.stringify(r.error));
  assert.strictEqual(refused, 1);
});

test('"success" in a synchronous render is inert; the return value answers', () => {
  const r = renderSync({
    data: '@import "q";',
    importer: (url, prev, done) => { done.success(new Error('ignored')); return { contents: '' }; },
  });
  assert.strictEqual(r.ok, true, r.result.error);
});

test('a bridge object is no value object', async (t) => {
  await t.test('returned from a function', () => {
    const r = renderSync({ data: 'a{b:f()}', functions: { 'f()': (done) => done } });
    assert.strictEqual(failure(r).message, 'error in C function f: A SassValue object was expected.');
  });
  await t.test('stored in a map', () => {
    let error;
    renderSync({
      data: '@import "q";',
      importer: (url, prev, done) => { try { new T.Map(1).setValue(0, done); } catch (e) { error = e; } return []; },
    });
    assert.ok(error instanceof TypeError);
    assert.strictEqual(error.message, 'A SassValue is expected as a map value');
  });
});

test('a value object of one class is not read as another', () => {
  const r = renderSync({
    data: 'a{b:f(1px)}',
    functions: { 'f($n)': (n) => { T.String.prototype.getValue.call(n); return n; } },
  });
  assert.strictEqual(failure(r).message, 'error in C function f: Illegal invocation');
});

test('throwing importers and functions end their own render', async (t) => {
  const rows = [
    { name: 'sync importer', run: renderSync, options: { data: '@import "q";', importer: () => { throw new Error('importer broke'); } }, message: 'importer broke' },
    { name: 'async importer', run: render, options: { data: '@import "q";', importer: () => { throw new Error('importer broke'); } }, message: 'importer broke' },
    { name: 'async importer answering with a throwing getter', run: render, options: { data: '@import "q";', importer: (u, p, done) => done.success({ get file() { throw new RangeError('getter broke'); } }) }, message: 'getter broke' },
    { name: 'async importer whose promise rejects', run: render, options: { data: '@import "q";', importer: async () => { await null; throw new Error('rejected'); } }, message: 'rejected' },
    { name: 'async function', run: render, options: { data: 'a{b:f()}', functions: { 'f()': () => { throw new Error('function broke'); } } }, message: 'error in C function f: function broke' },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      const r = await row.run(row.options);
      assert.strictEqual(r.ok, false);
      assert.strictEqual(failure(r).message, row.message);
    });
  }
});

test('the process survives hostile use and exits cleanly', async (t) => {
  const rows = [
    {
      name: 'load, compile and exit',
      script: `const r = { stats: {} }; b.renderSync({ data: 'a{b:c}', result: r }); process.stdout.write(r.css);`,
      stdout: 'a {\nb: c; }\n',
    },
    {
      name: 'value objects and singletons alive at exit',
      script: `const t = b.types; global.keep = [new t.List(3), t.Boolean(true), t.Null(), new t.Map(2)];
        for (let i = 0; i < 1000; i++) new t.Number(i, 'px');
        process.stdout.write('done');`,
      stdout: 'done',
    },
    {
      name: 'a throwing success callback is an uncaught exception',
      script: `process.on('uncaughtException', (e) => process.stdout.write('caught ' + e.message));
        b.render({ data: 'a{b:c}', result: { stats: {} }, success() { throw new Error('from success'); }, error() {} });`,
      stdout: 'caught from success',
    },
    {
      name: 'an importer throwing after it answered is an uncaught exception',
      script: `process.on('uncaughtException', (e) => process.stdout.write('caught ' + e.message + ';'));
        b.render({ data: '@import "q";', result: { stats: {} }, error() {},
          importer: (u, p, done) => { done.success({ contents: '' }); throw new Error('after answer'); },
          success() { process.stdout.write('success'); } });`,
      stdout: 'caught after answer;success',
    },
  ];
  for (const row of rows) {
    await t.test(row.name, () => {
      const child = runNode(row.script);
      assert.strictEqual(child.signal, null, child.stderr);
      assert.strictEqual(child.status, 0, child.stderr);
      assert.strictEqual(child.stdout, row.stdout);
    });
  }
});

test('non-function callbacks are refused while options are read', () => {
  assert.throws(() => binding.render({ data: 'a{b:c}', result: {}, success: 1, error: 2 }), TypeError);
  assert.throws(() => binding.renderSync({ data: 'a{b:c}', result: {}, functions: { 'f()': null } }), TypeError);
});
