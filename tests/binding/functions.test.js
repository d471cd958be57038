'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { renderSync, render, types: T } = require('./helpers');

// A function body answering by returning (sync) or through "success" (async).
const modes = [
  { name: 'sync', wrap: (body) => (...args) => body(...args.slice(0, -1)), run: (o) => renderSync(o) },
  {
    name: 'async',
    wrap: (body) => (...args) => {
      const done = args.pop();
      setTimeout(() => done.success(body(...args)), 5);
    },
    run: (o) => render(o),
  },
];

const failure = (r) => (r.error || (r.result.error && JSON.parse(r.result.error)));

test('custom functions answer with value objects', async (t) => {
  const rows = [
    { name: 'a number', sig: 'double($n)', body: (n) => new T.Number(n.getValue() * 2, n.getUnit()), data: 'a{b:double(3px)}', css: 'a {\n  b: 6px; }\n' },
    { name: 'a string', sig: 'f()', body: () => new T.String('x'), data: 'a{b:f()}', css: 'a {\n  b: x; }\n' },
    { name: 'a colour', sig: 'f()', body: () => new T.Color(255, 0, 0), data: 'a{b:f()}', css: 'a {\n  b: red; }\n' },
    { name: 'a boolean', sig: 'f()', body: () => T.Boolean.TRUE, data: 'a{b:f()}', css: 'a {\n  b: true; }\n' },
    {
      name: 'a list',
      sig: 'f()',
      body: () => { const l = new T.List(2, false); l.setValue(0, new T.Number(1, 'px')); l.setValue(1, new T.Number(2, 'px')); return l; },
      data: 'a{b:f()}',
      css: 'a {\n  b: 1px 2px; }\n',
    },
    {
      name: 'a fresh list of nulls, passed back in',
      sig: 'f()',
      body: () => new T.List(2),
      more: { 'g($l)': (l) => new T.String(`${l.getLength()} ${l.getValue(0) === T.Null.NULL && l.getValue(1) === T.Null.NULL}`) },
      data: 'a{b:g(f())}',
      css: 'a {\n  b: 2 true; }\n',
    },
    { name: 'replacing a built-in', sig: 'unquote($s)', body: () => new T.String('mine'), data: 'a{b:unquote("x")}', css: 'a {\n  b: mine; }\n' },
  ];
  for (const mode of modes) {
    for (const row of rows) {
      await t.test(`${mode.name}: ${row.name}`, async () => {
        const functions = { [row.sig]: mode.wrap(row.body) };
        for (const [sig, body] of Object.entries(row.more || {})) functions[sig] = mode.wrap(body);
        const r = await mode.run({ data: row.data, precision: 5, indentWidth: 2, functions });
        assert.strictEqual(r.ok, true, JSON.stringify(failure(r)));
        assert.strictEqual(r.css, row.css);
      });
    }
  }
});

test('custom function failures are errors of the call', async (t) => {
  const rows = [
    { name: 'a plain number', body: () => 1, message: 'error in C function foo: A SassValue object was expected.' },
    { name: 'a plain object', body: () => ({ getValue: () => 1 }), message: 'error in C function foo: A SassValue object was expected.' },
    { name: 'a SassError', body: () => new T.Error('went wrong'), message: 'error in C function foo: went wrong' },
    { name: 'a thrown error', body: () => { throw new Error('boom'); }, message: 'error in C function foo: boom' },
    { name: 'a thrown string', body: () => { throw 'plain'; }, message: 'error in C function foo: plain' },
  ];
  for (const mode of modes) {
    for (const row of rows) {
      await t.test(`${mode.name}: ${row.name}`, async () => {
        // Asynchronous throws happen inside the function itself, before any timer.
        const fn = mode.name === 'async' && row.name.startsWith('a thrown') ? row.body : mode.wrap(row.body);
        const r = await mode.run({ data: 'a{b:foo()}', functions: { 'foo()': fn } });
        assert.strictEqual(r.ok, false);
        const report = failure(r);
        assert.strictEqual(report.status, 1);
        assert.strictEqual(report.message, row.message);
      });
    }
  }
});

test('arguments arrive as value objects of their class', async (t) => {
  for (const mode of modes) {
    await t.test(mode.name, async () => {
      let seen;
      const body = (...args) => {
        seen = args.map((v) => v.constructor.name);
        seen.push(args[0].getUnit(), args[1].getValue(), args[2].getG(), args[3] === T.Boolean.TRUE,
          args[4] === T.Null.NULL, args[5].getLength(), args[6].getKey(0).getValue());
        return new T.String('ok');
      };
      const r = await mode.run({
        data: 'a{b:f(1px, "s", #0f0, true, null, (1 2 3), (k: v))}',
        functions: { 'f($a, $b, $c, $d, $e, $f, $g)': mode.wrap(body) },
      });
      assert.strictEqual(r.ok, true, JSON.stringify(failure(r)));
      assert.deepStrictEqual(seen, ['SassNumber', 'SassString', 'SassColor', 'SassBoolean', 'SassNull', 'SassList', 'SassMap',
        'px', 's', 255, true, true, 3, 'k']);
    });
  }
});

test('asynchronous functions resume the compile only when answered', async () => {
  const order = [];
  const r = await render({
    data: 'a{b:f(1); c:f(2)}',
    functions: {
      'f($n)': (n, done) => {
        order.push(`call ${n.getValue()}`);
        setTimeout(() => { order.push(`answer ${n.getValue()}`); done.success(new T.Number(n.getValue() * 10)); }, 10);
      },
    },
  });
  assert.strictEqual(r.css, 'a {\nb: 10;\nc: 20; }\n');
  assert.deepStrictEqual(order, ['call 1', 'answer 1', 'call 2', 'answer 2']);
});
