'use strict';
const test = require('node:test');
const assert = require('node:assert');
const path = require('path');
const { binding, renderSync, render, fixture } = require('./helpers');

test('the four entry points compile text and files', async (t) => {
  const dir = fixture({ 'main.scss': '@import "part";\na{b:c}', '_part.scss': 'p{q:r}' });
  const main = path.join(dir, 'main.scss');
  const css = 'p {\n  q: r; }\n\na {\n  b: c; }\n';
  const files = [main, path.join(dir, '_part.scss')];
  const rows = [
    { name: 'renderSync', entry: 'renderSync', options: { data: '@import "part";\na{b:c}', includePaths: dir }, files: [files[1]] },
    { name: 'renderFileSync', entry: 'renderFileSync', options: { file: main }, files },
    { name: 'render', entry: 'render', options: { data: '@import "part";\na{b:c}', includePaths: dir }, files: [files[1]] },
    { name: 'renderFile', entry: 'renderFile', options: { file: main }, files },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      const options = { ...row.options, indentWidth: 2 };
      const r = row.entry.endsWith('Sync') ? renderSync(options, row.entry) : await render(options, row.entry);
      assert.strictEqual(r.ok, true, JSON.stringify(r.error || r.result.error));
      assert.ok(Buffer.isBuffer(r.result.css));
      assert.strictEqual(r.css, css);
      assert.deepStrictEqual(r.result.stats.includedFiles, row.files);
      assert.strictEqual(r.result.map, undefined);
      if (!row.entry.endsWith('Sync')) {
        assert.strictEqual(r.returned, undefined);
        assert.deepStrictEqual(r.args, []);
      }
    });
  }
});

test('an empty stylesheet gives empty CSS', () => {
  const r = renderSync({ data: ' ' });
  assert.strictEqual(r.ok, true);
  assert.strictEqual(r.result.css.length, 0);
  assert.deepStrictEqual(r.result.stats.includedFiles, []);
});

test('failures come back as the JSON report', async (t) => {
  const rows = [
    { name: 'empty data', options: { data: '' }, report: { status: 3, message: 'Data context created with empty source string', formatted: 'Internal Error: Data context created with empty source string\n' } },
    { name: 'no data', options: {}, report: { status: 3, message: 'Data context created without a source string', formatted: 'Internal Error: Data context created without a source string\n' } },
    { name: 'data that is no string', options: { data: 42 }, report: { status: 3, message: 'Data context created without a source string', formatted: 'Internal Error: Data context created without a source string\n' } },
    { name: 'no file', entry: 'renderFileSync', options: {}, report: { status: 3, message: 'File context created without an input path', formatted: 'Internal Error: File context created without an input path\n' } },
    { name: 'empty file', entry: 'renderFileSync', options: { file: '' }, report: { status: 3, message: 'File context created with empty input path', formatted: 'Internal Error: File context created with empty input path\n' } },
  ];
  for (const row of rows) {
    await t.test(row.name, () => {
      const r = renderSync(row.options, row.entry);
      assert.strictEqual(r.ok, false);
      assert.strictEqual(r.result.css, undefined);
      assert.deepStrictEqual(JSON.parse(r.result.error), row.report);
    });
  }
});

test('a syntax error reports its position', async (t) => {
  await t.test('renderSync sets result.error', () => {
    const r = renderSync({ data: 'a b' });
    assert.strictEqual(r.ok, false);
    assert.strictEqual(r.result.css, undefined);
    const report = JSON.parse(r.result.error);
    assert.deepStrictEqual(Object.keys(report), ['status', 'file', 'line', 'column', 'message', 'formatted']);
    assert.deepStrictEqual([report.status, report.file, report.line], [1, 'stdin', 1]);
    assert.ok(report.formatted.startsWith(`Error: ${report.message.split('\n')[0]}`), report.formatted);
  });
  await t.test('render calls "error" with the JSON text', async () => {
    const r = await render({ data: 'a b' });
    assert.strictEqual(r.ok, false);
    assert.strictEqual(typeof r.args[0], 'string');
    assert.strictEqual(r.args.length, 1);
    assert.strictEqual(r.error.status, 1);
    assert.strictEqual(r.result.error, undefined);
  });
});

test('"file" names the source of a data render', () => {
  const report = JSON.parse(renderSync({ data: 'a b', file: 'named.scss' }).result.error);
  assert.deepStrictEqual([report.status, report.file, report.line], [1, 'named.scss', 1]);
});

test('an import that is not found fails the render', async () => {
  const r = await render({ data: '@import "nope";' });
  assert.strictEqual(r.ok, false);
  assert.strictEqual(r.error.message, 'File to import not found or unreadable: nope.');
  assert.strictEqual(r.error.line, 1);
});

test('a missing file fails renderFile', async () => {
  const file = path.join(fixture(), 'absent.scss');
  const r = await render({ file }, 'renderFile');
  assert.strictEqual(r.ok, false);
  assert.deepStrictEqual([r.error.status, r.error.message], [3, `File to read not found or unreadable: ${file}`]);
});

test('result.stats that is no object is a TypeError after css is set', () => {
  const result = {};
  assert.throws(() => binding.renderSync({ data: 'a{b:c}', result }),
    (e) => e instanceof TypeError && e.message === '"result.stats" element is not an object');
  assert.strictEqual(result.css.toString(), 'a {\nb: c; }\n');
});
