'use strict';
// A NUL character would end any text the compiler is handed; it is refused
// instead of cutting the text short.
const test = require('node:test');
const assert = require('node:assert');
const { binding, renderSync, render, types: T } = require('./helpers');

const report = (text) => JSON.parse(text);

test('a NUL character in stylesheet data fails the render at its position instead of cutting the data', async (t) => {
  const rows = [
    { name: 'data', options: { data: 'a{b:c}\0d{e:f}' }, file: 'stdin', line: 1, column: 7 },
    { name: 'data on a later line, after a multi-byte character, named by "file"', options: { data: 'x{y:z}\na{b:"é"}\0', file: 'named.scss' }, file: 'named.scss', line: 2, column: 9 },
    { name: 'indented data', options: { data: 'a\n  b: c\n\0', indentedSyntax: true }, file: 'stdin', line: 3, column: 1 },
    { name: 'data of a render with importers', options: { data: 'a{b:c}\0', importer: () => ({ contents: '' }) }, file: 'stdin', line: 1, column: 7 },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      for (const r of [renderSync(row.options), await render(row.options)]) {
        assert.strictEqual(r.ok, false);
        const error = r.error || report(r.result.error);
        assert.deepStrictEqual(Object.keys(error), ['status', 'file', 'line', 'column', 'message', 'formatted']);
        assert.deepStrictEqual([error.status, error.file, error.line, error.column], [1, row.file, row.line, row.column]);
        assert.strictEqual(error.message, 'Invalid null character in the stylesheet');
        assert.strictEqual(error.formatted, `Error: Invalid null character in the stylesheet\n        on line ${row.line} of ${row.file}\n`);
      }
    });
  }
});

test('a NUL character in an option text is a TypeError instead of cutting the text', async (t) => {
  const rows = [
    { name: 'file', entry: 'renderFileSync', options: { file: 'lib.js\0.scss' }, message: '"file" element contains a null character' },
    { name: 'includePaths', options: { data: 'a{b:c}', includePaths: 'inc\0/x' }, message: '"includePaths" element contains a null character' },
    { name: 'outFile', options: { data: 'a{b:c}', outFile: 'a\0.css' }, message: '"outFile" element contains a null character' },
    { name: 'sourceMap', options: { data: 'a{b:c}', sourceMap: 'a\0.map' }, message: '"sourceMap" element contains a null character' },
    { name: 'linefeed', options: { data: 'a{b:c}', linefeed: '\n\0' }, message: '"linefeed" element contains a null character' },
    { name: 'a function signature', options: { data: 'a{b:f()}', functions: { 'f\0g()': () => T.Null.NULL } }, message: '"functions" entry 0 has a null character in its signature' },
  ];
  for (const row of rows) {
    await t.test(row.name, () => {
      const result = { stats: {} };
      assert.throws(() => binding[row.entry || 'renderSync']({ ...row.options, result }),
        (e) => e instanceof TypeError && e.message === row.message);
      assert.strictEqual(result.css, undefined);
    });
  }
});

test('a NUL character in an importer answer is an error for that import instead of cutting the text', async (t) => {
  const rows = [
    { name: 'contents, at the NUL of the imported stylesheet', answer: { contents: 'p{q:r}\nz{\0}' }, at: ['q', 2, 3], message: 'Invalid null character in the stylesheet' },
    { name: 'contents of the second record, named by its file', answer: [{ contents: 'p{q:r}' }, { file: 'lib.scss', contents: '\0' }], at: ['lib.scss', 1, 1], message: 'Invalid null character in the stylesheet' },
    { name: 'file', answer: { file: 'lib.js\0.scss' }, at: ['stdin', 1, 9], message: 'returned value of `file` must not contain a null character' },
    { name: 'map', answer: { contents: '', map: '{}\0' }, at: ['stdin', 1, 9], message: 'returned value of `returned_map` must not contain a null character' },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      const importer = (url, prev, done) => (url === 'q' ? row.answer : null);
      for (const r of [renderSync({ data: '@import "q";', importer }), await render({ data: '@import "q";', importer })]) {
        const error = r.error || report(r.result.error);
        assert.deepStrictEqual([error.status, error.file, error.line, error.column, error.message], [1, ...row.at, row.message]);
      }
    });
  }
});

test('a NUL character in a value text is refused instead of cutting the text', () => {
  assert.throws(() => new T.Number(1, 'p\0x'), (e) => e.constructor === Error && e.message === 'Second argument should not contain a null character.');
  assert.throws(() => new T.Number(1, 'px').setUnit('p\0x'), (e) => e instanceof TypeError && e.message === 'Supplied value should not contain a null character');
  assert.throws(() => new T.String('a\0b'), (e) => e.constructor === Error && e.message === 'Argument should not contain a null character.');
  assert.throws(() => new T.String('a').setValue('a\0b'), TypeError);
  assert.throws(() => new T.Error('a\0b'), /^Error: Argument should not contain a null character\.$/);
  const r = renderSync({ data: 'a{b:f()}', functions: { 'f()': () => T.Number(1, 'p\0x') } });
  assert.strictEqual(report(r.result.error).message, 'error in C function f: Second argument should not contain a null character.');
});
