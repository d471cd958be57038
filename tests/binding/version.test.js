'use strict';
const test = require('node:test');
const assert = require('node:assert');
const binding = require('../..');

test('velmoraVersion answers the library version', () => {
  assert.strictEqual(binding.velmoraVersion(), '3.5.5');
});
