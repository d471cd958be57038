'use strict';
// Randomised hostile use of the render entry points: option objects of wrong
// types, throwing getters, proxies, odd numbers and texts, and importers and
// functions that answer with odd shapes. The calls run in a child process
// (this file again, with VELMORA_FUZZ_CHILD set), which must exit cleanly;
// there every call must return or throw an Error, and every asynchronous
// render must end in exactly one of its callbacks. The seed is fixed, so a
// failure names the call that broke and replays.
const test = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('child_process');

const SEED = 0x5eed1e55;
const SYNC_CALLS = 1000;
const ASYNC_CALLS = 300;

// mulberry32: small, fast and the same everywhere.
function generator(seed) {
  let s = seed >>> 0;
  const next = () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n) => Math.floor(next() * n);
  return { next, int, pick: (list) => list[int(list.length)], chance: (p) => next() < p };
}

class Hostile extends Error {}

function child() {
  const { binding, types: T, fixture } = require('./helpers');
  const rng = generator(SEED);
  const dir = fixture({ 'a.scss': 'a { b: c; }', '_p.scss': '$v: 1px;', 'bad.scss': 'a {' });
  const problems = [];
  const uncaught = [];
  const seen = {};
  const count = (outcome) => { seen[outcome] = (seen[outcome] || 0) + 1; };
  process.on('uncaughtException', (e) => uncaught.push(e));

  const texts = ['', 'a\0b', '\0', 'a', 'a{b:c}', '@import "a";', '\uD800', 'é', ' '.repeat(2000), '-'.repeat(50), `${dir}/a.scss`, dir, '/', `${dir}/missing.scss`];
  const numbers = [0, -0, 1, -1, 2, 3, 4, 5, 1.5, NaN, Infinity, -Infinity, 2 ** 31, 2 ** 31 - 1, -(2 ** 31), 2 ** 32 + 1, -(2 ** 53), Number.MAX_VALUE, Number.MIN_VALUE, 1e9];
  const thrower = () => { throw new Hostile('hostile'); };

  // A value of any kind, hostile more often than not.
  function value(depth = 0) {
    switch (rng.int(depth > 2 ? 6 : 12)) {
      case 0: return rng.pick([undefined, null, true, false]);
      case 1: return rng.pick(numbers);
      case 2: return rng.pick(texts);
      case 3: return rng.pick([Symbol('s'), 10n, new Date(0), /re/, Buffer.from('a{b:c}')]);
      case 4: return rng.pick([{}, [], Object.create(null), Object.freeze({})]);
      case 5: return { toString: thrower, valueOf: thrower, [Symbol.toPrimitive]: thrower };
      case 6: return Array.from({ length: rng.int(4) }, () => value(depth + 1));
      case 7: return Object.defineProperty({}, rng.pick(['file', 'contents', 'map', 'stats', 'length']), { get: thrower, enumerable: true });
      case 8: return new Proxy({}, { get: thrower, has: thrower, ownKeys: thrower, getOwnPropertyDescriptor: thrower, getPrototypeOf: thrower });
      case 9: return new Proxy({}, { get: () => value(depth + 1) });
      case 10: return () => value(depth + 1);
      default: return sassValue();
    }
  }

  // A value object, made with odd arguments; constructors may refuse them.
  function sassValue() {
    try {
      switch (rng.int(7)) {
        case 0: return new T.Number(rng.pick(numbers), rng.pick(texts));
        case 1: return new T.String(rng.pick(texts));
        case 2: return new T.Color(rng.pick(numbers), rng.pick(numbers), rng.pick(numbers), rng.pick(numbers));
        case 3: return new T.List(rng.int(3), rng.chance(0.5));
        case 4: return new T.Map(rng.int(3));
        case 5: return T.Boolean(rng.chance(0.5));
        default: return T.Null();
      }
    } catch (e) {
      if (!(e instanceof Error)) problems.push(`a value constructor threw a non-Error: ${String(e)}`);
      return T.Null();
    }
  }

  // What an importer or a function answers: a value, an import shape or a throw.
  function answer() {
    switch (rng.int(6)) {
      case 0: return { contents: rng.pick([...texts, 5, null]), file: rng.pick([undefined, 'a', `${dir}/a.scss`, 3]), map: rng.pick([undefined, '{}', {}]) };
      case 1: return [answer(), rng.pick([{}, 3, new Error('in array'), { file: 'a' }])];
      case 2: return new Error(rng.pick(texts));
      case 3: throw new Hostile('callback broke');
      default: return value(1);
    }
  }

  function importer(sync) {
    if (sync) return () => answer();
    return (url, prev, done) => {
      let reply;
      try { reply = answer(); } catch (e) { if (rng.chance(0.5)) throw e; reply = e; }
      if (rng.chance(0.5)) done.success(reply);
      else setImmediate(() => done.success(reply));
    };
  }

  function hostFunction(sync) {
    if (sync) return () => answer();
    return (...args) => {
      const done = args[args.length - 1];
      let reply;
      try { reply = answer(); } catch (e) { reply = e; }
      setImmediate(() => done.success(reply));
    };
  }

  // An asynchronous render waits for as long as a callback does not answer,
  // so there a stray value may hold no function.
  function notCallback(sync) {
    for (;;) {
      const v = value();
      const callable = typeof v === 'function' || (Array.isArray(v) && v.some((e) => typeof e === 'function'));
      if (sync || !callable) return v;
    }
  }

  const sources = ['a { b: f(1px, "s"); }', '@import "a", "p";\nc { d: f(); }', '@import "a";', 'x { y: f(1, 2, 3) }', '%p { q: r } s { @extend %p; t: f($u: 1) }', 'bad {'];
  const optionKeys = ['file', 'indentWidth', 'indentType', 'linefeed', 'includePaths', 'outFile', 'sourceMap', 'sourceMapRoot', 'style', 'indentedSyntax', 'sourceComments', 'omitSourceMapUrl', 'sourceMapEmbed', 'sourceMapContents', 'precision'];

  function options(sync, isFile) {
    const o = {};
    o[isFile ? 'file' : 'data'] = rng.chance(0.8) ? (isFile ? rng.pick([`${dir}/a.scss`, `${dir}/bad.scss`]) : rng.pick(sources)) : value();
    for (const key of optionKeys) if (rng.chance(0.3)) o[key] = value();
    if (rng.chance(0.7)) o.importer = rng.chance(0.8) ? (rng.chance(0.5) ? importer(sync) : [importer(sync), importer(sync)]) : notCallback(sync);
    if (rng.chance(0.7)) {
      o.functions = rng.chance(0.8)
        ? { 'f($a: 1, $b: 2, $c...)': hostFunction(sync), [rng.pick(['g(', '', 'h($)', '@'])]: hostFunction(sync) }
        : notCallback(sync);
    }
    return o;
  }

  // Sync: the result object may be hostile too; an answer must be a boolean.
  function syncCall(i) {
    const isFile = rng.chance(0.25);
    const o = options(true, isFile);
    const plain = rng.chance(0.7);
    o.result = plain ? { stats: {} } : value();
    const whole = rng.chance(0.1) ? new Proxy(o, { get: (t, k) => (rng.chance(0.1) ? thrower() : t[k]) }) : o;
    let returned;
    try {
      returned = binding[isFile ? 'renderFileSync' : 'renderSync'](whole);
    } catch (e) {
      if (!(e instanceof Error)) problems.push(`sync call ${i} threw a non-Error: ${String(e)}`);
      count('sync threw');
      return;
    }
    count(`sync returned ${returned}`);
    if (typeof returned !== 'boolean') problems.push(`sync call ${i} returned ${typeof returned}`);
    if (!plain || whole !== o) return;
    if (returned && !Buffer.isBuffer(o.result.css)) problems.push(`sync call ${i} succeeded without CSS`);
    if (!returned && typeof o.result.error === 'string') {
      const report = JSON.parse(o.result.error);
      if (!report.status) problems.push(`sync call ${i} failed with status ${report.status}`);
    }
  }

  // Async: ends in exactly one callback, or throws at once.
  function asyncCall(i) {
    return new Promise((resolve) => {
      const isFile = rng.chance(0.25);
      const o = options(false, isFile);
      o.result = rng.chance(0.9) ? { stats: {} } : value();
      let calls = 0;
      const timer = setTimeout(() => { problems.push(`async call ${i} never ended`); resolve(); }, 10000);
      const end = () => {
        calls += 1;
        if (calls > 1) problems.push(`async call ${i} ended twice`);
        clearTimeout(timer);
        setImmediate(resolve);
      };
      o.success = () => { count('async success'); end(); };
      o.error = (json) => {
        count('async error');
        if (typeof json !== 'string' || !JSON.parse(json).status) problems.push(`async call ${i} failed without a report`);
        end();
      };
      if (rng.chance(0.05)) o.success = notCallback(false);
      try {
        binding[isFile ? 'renderFile' : 'render'](o);
      } catch (e) {
        if (!(e instanceof Error)) problems.push(`async call ${i} threw a non-Error: ${String(e)}`);
        count('async threw');
        clearTimeout(timer);
        resolve();
      }
    });
  }

  (async () => {
    for (let i = 0; i < SYNC_CALLS; i++) syncCall(i);
    for (let i = 0; i < ASYNC_CALLS; i++) await asyncCall(i);
    for (const e of uncaught) if (!(e instanceof Error)) problems.push(`uncaught non-Error: ${String(e)}`);
    process.stdout.write(JSON.stringify({ problems, seen }));
  })();
}

if (process.env.VELMORA_FUZZ_CHILD) {
  child();
} else {
  test('hostile options, callbacks and answers never crash or hang a render', () => {
    const run = spawnSync(process.execPath, [__filename], {
      env: { ...process.env, VELMORA_FUZZ_CHILD: '1' },
      encoding: 'utf8',
      timeout: 120000,
      maxBuffer: 64 * 1024 * 1024,
    });
    assert.strictEqual(run.signal, null, run.stderr.slice(-4000));
    assert.strictEqual(run.status, 0, run.stderr.slice(-4000));
    const summary = JSON.parse(run.stdout);
    assert.deepStrictEqual(summary.problems, []);
    // Each way a call can end is reached, so the mix stays hostile but not hopeless.
    for (const outcome of ['sync returned true', 'sync returned false', 'sync threw', 'async success', 'async error', 'async threw']) {
      assert.ok(summary.seen[outcome] > 0, `no call ended as "${outcome}": ${JSON.stringify(summary.seen)}`);
    }
  });
}
