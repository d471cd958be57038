'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { types } = require('./helpers');

const channels = (c) => [c.getR(), c.getG(), c.getB(), c.getA()];
const listItems = (l) => Array.from({ length: l.getLength() }, (_, i) => l.getValue(i));

test('types lists the eight constructors in order', () => {
  assert.deepStrictEqual(Object.keys(types), ['Number', 'String', 'Color', 'Boolean', 'List', 'Map', 'Null', 'Error']);
});

test('constructors build their values', async (t) => {
  const rows = [
    { name: 'number, no argument', make: () => new types.Number(), read: (v) => [v.getValue(), v.getUnit()], want: [0, ''] },
    { name: 'number with unit', make: () => new types.Number(5, 'px'), read: (v) => [v.getValue(), v.getUnit()], want: [5, 'px'] },
    { name: 'number without new', make: () => types.Number(5, 'px'), read: (v) => [v instanceof types.Number, v.getUnit()], want: [true, 'px'] },
    { name: 'string, no argument', make: () => new types.String(), read: (v) => v.getValue(), want: '' },
    { name: 'string', make: () => types.String('héllo'), read: (v) => v.getValue(), want: 'héllo' },
    { name: 'color, no argument', make: () => new types.Color(), read: channels, want: [0, 0, 0, 1] },
    { name: 'color from 0xAARRGGBB', make: () => new types.Color(0xff336699), read: channels, want: [51, 102, 153, 1] },
    { name: 'color alpha byte', make: () => new types.Color(0x80000000), read: (c) => c.getA(), want: 128 / 255 },
    { name: 'color, three channels', make: () => new types.Color(1, 2, 3), read: channels, want: [1, 2, 3, 1] },
    { name: 'color, four channels', make: () => new types.Color(1, 2, 3, 0.5), read: channels, want: [1, 2, 3, 0.5] },
    { name: 'color channels are clamped', make: () => new types.Color(300, -5, 10, 2), read: channels, want: [255, 0, 10, 1] },
    { name: 'list, no argument', make: () => new types.List(), read: (l) => [l.getLength(), l.getSeparator()], want: [0, true] },
    { name: 'list, space separated', make: () => new types.List(3, false), read: (l) => [l.getLength(), l.getSeparator()], want: [3, false] },
    { name: 'list slots start as null', make: () => new types.List(2), read: (l) => listItems(l).map((v) => v === types.Null.NULL), want: [true, true] },
    { name: 'map slots start as null', make: () => new types.Map(1), read: (m) => [m.getLength(), m.getKey(0) === types.Null.NULL, m.getValue(0) === types.Null.NULL], want: [1, true, true] },
    { name: 'error', make: () => new types.Error('broken'), read: (e) => e instanceof types.Error, want: true },
    { name: 'boolean singletons', make: () => types.Boolean(true), read: (b) => [b === types.Boolean.TRUE, b.getValue(), types.Boolean(false).getValue()], want: [true, true, false] },
    { name: 'null singleton', make: () => types.Null(), read: (n) => n === types.Null.NULL, want: true },
  ];
  for (const row of rows) {
    await t.test(row.name, () => assert.deepStrictEqual(row.read(row.make()), row.want));
  }
});

test('constructors refuse bad arguments', async (t) => {
  const rows = [
    { name: 'number value', make: () => new types.Number('5'), error: Error, message: 'First argument should be a number.' },
    { name: 'number unit', make: () => new types.Number(5, 5), error: Error, message: 'Second argument should be a string.' },
    { name: 'string text', make: () => new types.String(5), error: Error, message: 'Argument should be a string.' },
    { name: 'color with one non-number', make: () => new types.Color('red'), error: Error, message: 'Only argument should be an integer.' },
    { name: 'color with two arguments', make: () => new types.Color(1, 2), error: Error, message: 'Constructor should be invoked with either 0, 1, 3 or 4 arguments.' },
    { name: 'color with five arguments', make: () => new types.Color(1, 2, 3, 4, 5), error: Error, message: 'Constructor should be invoked with either 0, 1, 3 or 4 arguments.' },
    { name: 'color channel not a number', make: () => new types.Color(1, '2', 3), error: Error, message: 'Constructor arguments should be numbers exclusively.' },
    { name: 'color alpha not a number', make: () => new types.Color(1, 2, 3, 'x'), error: Error, message: 'Constructor arguments should be numbers exclusively.' },
    { name: 'color channel not finite', make: () => new types.Color(NaN, 2, 3), error: RangeError, message: 'Color channels should be finite numbers' },
    { name: 'list length', make: () => new types.List('2'), error: Error, message: 'First argument should be an integer.' },
    { name: 'list separator', make: () => new types.List(2, 1), error: Error, message: 'Second argument should be a boolean.' },
    { name: 'negative list length', make: () => new types.List(-1), error: RangeError, message: 'Length should be between 0 and 1048576' },
    { name: 'huge map length', make: () => new types.Map(2 ** 32), error: RangeError, message: 'Length should be between 0 and 1048576' },
    { name: 'map length', make: () => new types.Map({}), error: Error, message: 'First argument should be an integer.' },
    { name: 'error message', make: () => new types.Error(5), error: Error, message: 'Argument should be a string.' },
    { name: 'new SassBoolean', make: () => new types.Boolean(true), error: TypeError, message: 'Cannot instantiate SassBoolean' },
    { name: 'SassBoolean of a number', make: () => types.Boolean(1), error: TypeError, message: 'Expected one boolean argument' },
    { name: 'SassBoolean of nothing', make: () => types.Boolean(), error: TypeError, message: 'Expected one boolean argument' },
    { name: 'new SassNull', make: () => new types.Null(), error: TypeError, message: 'Cannot instantiate SassNull' },
  ];
  for (const row of rows) {
    await t.test(row.name, () => {
      assert.throws(row.make, (e) => e instanceof row.error && e.message === row.message);
    });
  }
});

test('setters store and getters read', async (t) => {
  await t.test('number', () => {
    const n = new types.Number(1, 'px');
    n.setValue(2.5);
    n.setUnit('em');
    assert.deepStrictEqual([n.getValue(), n.getUnit()], [2.5, 'em']);
  });
  await t.test('string', () => {
    const s = new types.String('a');
    s.setValue('b');
    assert.strictEqual(s.getValue(), 'b');
  });
  await t.test('color, clamped', () => {
    const c = new types.Color();
    c.setR(10);
    c.setG(20);
    c.setB(999);
    c.setA(-1);
    assert.deepStrictEqual(channels(c), [10, 20, 255, 0]);
  });
  await t.test('list', () => {
    const l = new types.List(2);
    l.setValue(0, new types.Number(1));
    l.setValue(1, new types.String('x'));
    l.setSeparator(false);
    assert.deepStrictEqual([l.getValue(0).getValue(), l.getValue(1).getValue(), l.getSeparator()], [1, 'x', false]);
  });
  await t.test('map', () => {
    const m = new types.Map(1);
    m.setKey(0, new types.String('k'));
    m.setValue(0, new types.Color(1, 2, 3));
    assert.deepStrictEqual([m.getKey(0).getValue(), m.getValue(0).getG()], ['k', 2]);
  });
  await t.test('nested values are copied in and out', () => {
    const inner = new types.List(1);
    inner.setValue(0, new types.Number(1));
    const outer = new types.List(1);
    outer.setValue(0, inner);
    inner.setValue(0, new types.Number(2));
    const first = outer.getValue(0);
    const second = outer.getValue(0);
    first.setValue(0, new types.Number(3));
    assert.notStrictEqual(first, second);
    assert.deepStrictEqual([second.getValue(0).getValue(), outer.getValue(0).getValue(0).getValue()], [1, 1]);
  });
});

test('methods refuse bad arguments', async (t) => {
  const n = new types.Number(1);
  const s = new types.String('a');
  const c = new types.Color();
  const l = new types.List(2);
  const m = new types.Map(2);
  const rows = [
    { name: 'setValue without argument', call: () => n.setValue(), error: TypeError, message: 'Expected just one argument' },
    { name: 'setValue with two', call: () => n.setValue(1, 2), error: TypeError, message: 'Expected just one argument' },
    { name: 'number setValue of a string', call: () => n.setValue('1'), error: TypeError, message: 'Supplied value should be a number' },
    { name: 'setUnit of a number', call: () => n.setUnit(1), error: TypeError, message: 'Supplied value should be a string' },
    { name: 'string setValue of a number', call: () => s.setValue(1), error: TypeError, message: 'Supplied value should be a string' },
    { name: 'setR of a string', call: () => c.setR('1'), error: TypeError, message: 'Supplied value should be a number' },
    { name: 'setA of NaN', call: () => c.setA(NaN), error: RangeError, message: 'Color channels should be finite numbers' },
    { name: 'setSeparator of a number', call: () => l.setSeparator(1), error: TypeError, message: 'Supplied value should be a boolean' },
    { name: 'list getValue without index', call: () => l.getValue(), error: TypeError, message: 'Expected just one argument' },
    { name: 'list getValue of a string index', call: () => l.getValue('0'), error: TypeError, message: 'Supplied index should be an integer' },
    { name: 'list getValue past the end', call: () => l.getValue(2), error: RangeError, message: 'Out of bound index' },
    { name: 'list getValue of -1', call: () => l.getValue(-1), error: RangeError, message: 'Out of bound index' },
    { name: 'list setValue with one argument', call: () => l.setValue(0), error: TypeError, message: 'Expected two arguments' },
    { name: 'list setValue of a string index', call: () => l.setValue('0', n), error: TypeError, message: 'Supplied index should be an integer' },
    { name: 'list setValue of a plain value', call: () => l.setValue(0, 5), error: TypeError, message: 'Supplied value should be a SassValue object' },
    { name: 'list setValue of a plain object', call: () => l.setValue(0, {}), error: TypeError, message: 'A SassValue is expected as the list item' },
    { name: 'list setValue past the end', call: () => l.setValue(2, n), error: RangeError, message: 'Out of bound index' },
    { name: 'map getKey past the end', call: () => m.getKey(2), error: RangeError, message: 'Out of bound index' },
    { name: 'map setKey of a plain object', call: () => m.setKey(0, []), error: TypeError, message: 'A SassValue is expected as a map key' },
    { name: 'map setValue of a plain object', call: () => m.setValue(0, {}), error: TypeError, message: 'A SassValue is expected as a map value' },
    { name: 'map setValue past the end', call: () => m.setValue(5, n), error: RangeError, message: 'Out of bound index' },
  ];
  for (const row of rows) {
    await t.test(row.name, () => {
      assert.throws(row.call, (e) => e instanceof row.error && e.message === row.message);
    });
  }
});

// A method of one class called on another value, or on a plain object, must
// not read the wrong kind of value.
test('methods check their receiver class', async (t) => {
  const rows = [
    { name: 'number getter on a string', call: () => types.Number.prototype.getValue.call(new types.String('a')) },
    { name: 'number getter on a plain object', call: () => types.Number.prototype.getValue.call({}) },
    { name: 'list getter on a map', call: () => types.List.prototype.getValue.call(new types.Map(1), 0) },
    { name: 'color setter on a prototype copy', call: () => types.Color.prototype.setR.call(Object.create(types.Color.prototype), 1) },
    { name: 'boolean getter on null', call: () => types.Boolean.prototype.getValue.call(types.Null.NULL) },
  ];
  for (const row of rows) {
    await t.test(row.name, () => assert.throws(row.call, TypeError));
  }
});
