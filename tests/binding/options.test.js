'use strict';
const test = require('node:test');
const assert = require('node:assert');
const path = require('path');
const { binding, renderSync, fixture } = require('./helpers');

test('options shape the CSS', async (t) => {
  const rows = [
    { name: 'defaults: nested, empty indent, precision 0', options: {}, data: 'a{b:c}', css: 'a {\nb: c; }\n' },
    { name: 'style 0 nested', options: { style: 0, indentWidth: 2 }, data: 'a{b:c}', css: 'a {\n  b: c; }\n' },
    { name: 'style 1 expanded', options: { style: 1, indentWidth: 2 }, data: 'a{b:c}', css: 'a {\n  b: c;\n}\n' },
    { name: 'style 2 compact', options: { style: 2, indentWidth: 2 }, data: 'a{b:c}', css: 'a { b: c; }\n' },
    { name: 'style 3 compressed', options: { style: 3, indentWidth: 2 }, data: 'a{b:c}', css: 'a{b:c}\n' },
    { name: 'style that is no number reads as 0', options: { style: '1', indentWidth: 2 }, data: 'a{b:c}', css: 'a {\n  b: c; }\n' },
    { name: 'indentType 1 indents with tabs', options: { style: 1, indentWidth: 4, indentType: 1 }, data: 'a{b:c}', css: 'a {\n\t\t\t\tb: c;\n}\n' },
    { name: 'indentType 0 indents with spaces', options: { style: 1, indentWidth: 4, indentType: 0 }, data: 'a{b:c}', css: 'a {\n    b: c;\n}\n' },
    { name: 'indentWidth that is no number reads as 0', options: { style: 1, indentWidth: '4' }, data: 'a{b:c}', css: 'a {\nb: c;\n}\n' },
    { name: 'linefeed', options: { style: 1, indentWidth: 1, linefeed: '\r\n' }, data: 'a{b:c}', css: 'a {\r\n b: c;\r\n}\r\n' },
    { name: 'precision absent rounds to integers', options: {}, data: 'a{b:(1.6px)}', css: 'a {\nb: 2px; }\n' },
    { name: 'precision 0 keeps whole numbers whole', options: {}, data: 'a{b:(10.4px)}', css: 'a {\nb: 10px; }\n' },
    { name: 'precision 5', options: { precision: 5 }, data: 'a{b:(0.333333333px)}', css: 'a {\nb: 0.33333px; }\n' },
    { name: 'indentedSyntax', options: { indentedSyntax: true, indentWidth: 2 }, data: 'a\n  b: c\n', css: 'a {\n  b: c; }\n' },
    { name: 'sourceComments', options: { sourceComments: true, indentWidth: 2 }, data: 'a{b:c}', css: '/* line 1, stdin */\na {\n  b: c; }\n' },
  ];
  for (const row of rows) {
    await t.test(row.name, () => {
      const r = renderSync({ data: row.data, ...row.options });
      assert.strictEqual(r.result.error, undefined);
      assert.strictEqual(r.css, row.css);
      assert.strictEqual(r.ok, true);
    });
  }
});

test('includePaths is a ";"-separated string of directories', () => {
  const dir = fixture({ 'inc/_x.scss': 'b{c:d}' });
  const inc = path.join(dir, 'inc');
  const r = renderSync({ data: '@import "x";', includePaths: `/nope;${inc}`, indentWidth: 2 });
  assert.strictEqual(r.css, 'b {\n  c: d; }\n');
  assert.deepStrictEqual(r.result.stats.includedFiles, [path.join(inc, '_x.scss')]);
});

test('includePaths given as an array is ignored', () => {
  const dir = fixture({ 'inc/_x.scss': 'b{c:d}' });
  const r = renderSync({ data: '@import "x";', includePaths: [path.join(dir, 'inc')] });
  assert.strictEqual(r.ok, false);
  assert.match(JSON.parse(r.result.error).message, /^File to import not found or unreadable: x\./);
});

test('source map options', async (t) => {
  const base = { data: 'a{b:c}', sourceMap: 'out.css.map', outFile: 'out.css', indentWidth: 2 };
  await t.test('sourceMap and outFile give a map and its URL comment', () => {
    const r = renderSync(base);
    assert.strictEqual(r.css, 'a {\n  b: c; }\n\n/*# sourceMappingURL=out.css.map */');
    assert.ok(Buffer.isBuffer(r.result.map));
    const map = JSON.parse(r.result.map);
    assert.strictEqual(map.version, 3);
    assert.strictEqual(map.file, 'out.css');
    assert.deepStrictEqual(map.sources, ['stdin']);
    assert.strictEqual(map.sourcesContent, undefined);
    assert.strictEqual(map.sourceRoot, undefined);
  });
  await t.test('sourceMapContents', () => {
    const map = JSON.parse(renderSync({ ...base, sourceMapContents: true }).result.map);
    assert.deepStrictEqual(map.sourcesContent, ['a{b:c}']);
  });
  await t.test('sourceMapRoot', () => {
    assert.strictEqual(JSON.parse(renderSync({ ...base, sourceMapRoot: '/root' }).result.map).sourceRoot, '/root');
  });
  await t.test('sourceMapEmbed', () => {
    const r = renderSync({ ...base, sourceMapEmbed: true });
    const m = /\/\*# sourceMappingURL=data:application\/json;base64,([^ ]*) \*\/$/.exec(r.css);
    assert.ok(m, r.css);
    assert.strictEqual(Buffer.from(m[1], 'base64').toString(), r.result.map.toString());
  });
  await t.test('omitSourceMapUrl keeps the map but drops the comment', () => {
    const r = renderSync({ ...base, omitSourceMapUrl: true });
    assert.strictEqual(r.css, 'a {\n  b: c; }\n');
    assert.ok(r.result.map);
  });
  await t.test('sourceMap that is no string gives no map', () => {
    const r = renderSync({ data: 'a{b:c}', sourceMap: true });
    assert.strictEqual(r.result.map, undefined);
  });
});

test('out-of-range numbers are refused before anything compiles', async (t) => {
  const rows = [
    { name: 'negative indentWidth', options: { indentWidth: -1 }, message: '"indentWidth" must be between 0 and 1024' },
    { name: 'huge indentWidth', options: { indentWidth: 1e9 }, message: '"indentWidth" must be between 0 and 1024' },
    { name: 'style 4', options: { style: 4 }, message: '"style" must be between 0 and 3' },
    { name: 'style -1', options: { style: -1 }, message: '"style" must be between 0 and 3' },
    { name: 'negative precision', options: { precision: -3 }, message: '"precision" must be between 0 and 100' },
    { name: 'infinite precision', options: { precision: Infinity }, message: '"precision" must be between 0 and 100' },
  ];
  for (const row of rows) {
    await t.test(row.name, () => {
      const result = { stats: {} };
      assert.throws(() => binding.renderSync({ data: 'a{b:c}', result, ...row.options }),
        (e) => e instanceof RangeError && e.message === row.message);
      assert.strictEqual(result.css, undefined);
    });
  }
});

test('wrong option types are TypeErrors', async (t) => {
  const f = () => {};
  const rows = [
    { name: 'no options object', call: () => binding.renderSync(), message: /Cannot convert undefined or null to object/ },
    { name: 'result missing', call: () => binding.renderSync({ data: 'a{b:c}' }), message: /^"result" element is not an object$/ },
    { name: 'result a string', call: () => binding.renderFileSync({ file: 'x', result: 'r' }), message: /^"result" element is not an object$/ },
    { name: 'importer array with a non-function', call: () => binding.renderSync({ data: 'a{b:c}', result: {}, importer: [f, 5] }), message: /^"importer" element 1 is not a function$/ },
    { name: 'functions with a non-function', call: () => binding.renderSync({ data: 'a{b:c}', result: {}, functions: { 'f()': 'x' } }), message: /^"functions" entry "f\(\)" is not a function$/ },
    { name: 'render without success', call: () => binding.render({ data: 'a{b:c}', result: {}, error: f }), message: /^"success" element is not a function$/ },
    { name: 'render without error', call: () => binding.render({ data: 'a{b:c}', result: {}, success: f }), message: /^"error" element is not a function$/ },
    { name: 'render with a result lacking stats is refused before it compiles', call: () => binding.render({ data: 'a{b:c}', result: {}, success: f, error: f }), message: /^"result.stats" element is not an object$/ },
    { name: 'renderFile with a string callback', call: () => binding.renderFile({ file: 'x', result: {}, success: 'f', error: f }), message: /^"success" element is not a function$/ },
  ];
  for (const row of rows) {
    await t.test(row.name, () => assert.throws(row.call, (e) => e instanceof TypeError && row.message.test(e.message)));
  }
});

test('an option getter that throws ends the call with its exception', () => {
  const options = { data: 'a{b:c}', result: { stats: {} } };
  Object.defineProperty(options, 'precision', { get() { throw new Error('no precision'); } });
  assert.throws(() => binding.renderSync(options), /no precision/);
});
