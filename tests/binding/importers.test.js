'use strict';
const test = require('node:test');
const assert = require('node:assert');
const path = require('path');
const { renderSync, render, fixture } = require('./helpers');

// The same answer, given by returning it (synchronous renders) or through the
// bridge's "success" after a timer (asynchronous renders).
const modes = [
  { name: 'sync', importer: (answer) => () => answer(), run: (o) => renderSync(o) },
  {
    name: 'async',
    importer: (answer) => (url, prev, done) => { setTimeout(() => done.success(answer()), 5); },
    run: (o) => render(o),
  },
];

const failure = (r) => (r.error || (r.result.error && JSON.parse(r.result.error)));

test('importer answers', async (t) => {
  const dir = fixture({ 'x.scss': 'x{y:z}' });
  const rows = [
    { name: 'contents', answer: () => ({ contents: 'b{c:d}' }), css: 'b {\n  c: d; }\n', files: ['q'] },
    { name: 'a file', answer: () => ({ file: path.join(dir, 'x.scss') }), css: 'x {\n  y: z; }\n', files: [path.join(dir, 'x.scss')] },
    { name: 'contents with a map', answer: () => ({ contents: 'b{c:d}', map: '{"version":3}' }), css: 'b {\n  c: d; }\n' },
    { name: 'an empty list', answer: () => [], css: '' },
    {
      name: 'a list of two',
      answer: () => [{ file: '/virtual/one.scss', contents: 'b{c:d}' }, { file: '/virtual/two.scss', contents: 'e{f:g}' }],
      css: 'b {\n  c: d; }\n\ne {\n  f: g; }\n',
      files: ['/virtual/one.scss', '/virtual/two.scss'],
    },
    { name: 'an error', answer: () => new Error('boom'), message: 'boom' },
    { name: 'an error in a list', answer: () => [new TypeError('bad list')], message: 'bad list' },
    { name: 'nothing', answer: () => undefined, message: 'File to import not found or unreadable: q.' },
    { name: 'null', answer: () => null, message: 'File to import not found or unreadable: q.' },
    { name: 'a string', answer: () => 'b{c:d}', message: 'File to import not found or unreadable: q.' },
    { name: 'a list holding a number', answer: () => [5], message: 'returned array must only contain object literals' },
    { name: 'file that is no string', answer: () => ({ file: 5 }), message: 'returned value of `file` must be a string' },
    { name: 'file that is null', answer: () => ({ file: null, contents: 'b{c:d}' }), message: 'returned value of `file` must be a string' },
    { name: 'contents that is no string', answer: () => ({ contents: {} }), message: 'returned value of `contents` must be a string' },
    { name: 'map that is no string', answer: () => ({ contents: 'b{c:d}', map: {} }), message: 'returned value of `returned_map` must be a string' },
    { name: 'a getter that throws', answer: () => ({ get contents() { throw new Error('no contents'); } }), message: 'no contents' },
  ];
  for (const mode of modes) {
    for (const row of rows) {
      await t.test(`${mode.name}: ${row.name}`, async () => {
        const r = await mode.run({ data: '@import "q";', indentWidth: 2, importer: mode.importer(row.answer) });
        if (row.message !== undefined) {
          assert.strictEqual(r.ok, false);
          const report = failure(r);
          assert.strictEqual(report.status, 1);
          assert.strictEqual(report.message, row.message);
          assert.strictEqual(report.line, 1);
          return;
        }
        assert.strictEqual(r.ok, true, JSON.stringify(failure(r)));
        assert.strictEqual(r.css, row.css);
        if (row.files) assert.deepStrictEqual(r.result.stats.includedFiles, row.files);
      });
    }
  }
});

test('an importer receives the path, the importing file and a bridge', async (t) => {
  for (const mode of modes) {
    await t.test(mode.name, async () => {
      const seen = [];
      const importer = (url, prev, done) => {
        seen.push([url, prev, typeof done.success]);
        if (mode.name === 'sync') return { contents: 'b{c:d}' };
        return void done.success({ contents: 'b{c:d}' });
      };
      const r = await mode.run({ data: '@import "q";', importer });
      assert.strictEqual(r.ok, true);
      assert.deepStrictEqual(seen, [['q', 'stdin', 'function']]);
    });
  }
});

test('importers in an array are asked in order until one answers', async (t) => {
  const rows = [
    { name: 'the first answers', answers: [{ contents: 'a{b:c}' }, { contents: 'x{y:z}' }], asked: [0], css: 'a {\n  b: c; }\n' },
    { name: 'the first declines', answers: [undefined, { contents: 'x{y:z}' }], asked: [0, 1], css: 'x {\n  y: z; }\n' },
    { name: 'all decline', answers: [undefined, undefined, undefined], asked: [0, 1, 2], css: null },
  ];
  for (const mode of modes) {
    for (const row of rows) {
      await t.test(`${mode.name}: ${row.name}`, async () => {
        const asked = [];
        const importer = row.answers.map((answer, i) => {
          const inner = mode.importer(() => answer);
          return (...args) => { asked.push(i); return inner(...args); };
        });
        const r = await mode.run({ data: '@import "q";', indentWidth: 2, importer });
        assert.deepStrictEqual(asked, row.asked);
        if (row.css === null) {
          assert.strictEqual(failure(r).message, 'File to import not found or unreadable: q.');
        } else {
          assert.strictEqual(r.css, row.css);
        }
      });
    }
  }
});

test('nested imports through an importer see their importer path', () => {
  const seen = [];
  const importer = (url, prev) => {
    seen.push([url, prev]);
    return url === 'outer' ? { file: '/virtual/outer.scss', contents: '@import "inner";' } : { contents: 'i{j:k}' };
  };
  const r = renderSync({ data: '@import "outer";', importer });
  assert.strictEqual(r.css, 'i {\nj: k; }\n');
  assert.deepStrictEqual(seen, [['outer', 'stdin'], ['inner', '/virtual/outer.scss']]);
});
