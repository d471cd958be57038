'use strict';
// The package is the add-on itself; VELMORA_BINDING points at another build of it.
const path = require('path');

module.exports = require(process.env.VELMORA_BINDING
  ? path.resolve(process.env.VELMORA_BINDING)
  : path.join(__dirname, 'build', 'Release', 'binding.node'));
