'use strict';
// The package is the add-on itself.
module.exports = require('./build/Release/binding.node');
