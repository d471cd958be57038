'use strict';
const test = require('node:test');
const assert = require('node:assert');
const binding = require('../..');
const { version } = require('../../package.json');

test('velmoraVersion answers the version written in package.json', () => {
  assert.strictEqual(binding.velmoraVersion(), version);
});
