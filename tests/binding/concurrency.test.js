'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { render } = require('./helpers');

// Each render holds a pool thread while its importer waits on a timer; the
// pool is smaller than the number of renders, so they must take turns.
test('32 concurrent asynchronous renders with timer-driven importers', async () => {
  const count = 32;
  const renders = Array.from({ length: count }, (_, i) => render({
    data: `@import "a${i}";\n@import "b${i}";`,
    indentWidth: 2,
    importer: (url, prev, done) => {
      setTimeout(() => done.success({ contents: `.${url}{v:${i}}` }), 1 + ((i * 7) % 13));
    },
  }));
  const results = await Promise.all(renders);
  results.forEach((r, i) => {
    assert.strictEqual(r.ok, true, `render ${i}: ${JSON.stringify(r.error)}`);
    assert.strictEqual(r.css, `.a${i} {\n  v: ${i}; }\n\n.b${i} {\n  v: ${i}; }\n`, `render ${i}`);
    assert.deepStrictEqual(r.result.stats.includedFiles, [`a${i}`, `b${i}`], `render ${i}`);
  });
});
