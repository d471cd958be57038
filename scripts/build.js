'use strict';
// Configures and builds the library and the add-on with CMake; with --tests,
// the tests too. VELMORA_BUILD_TYPE, VELMORA_BUILD_DIR and VELMORA_CMAKE_FLAGS
// adjust the build for developers.
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const root = path.resolve(__dirname, '..');
const buildDir = path.resolve(root, process.env.VELMORA_BUILD_DIR || 'build');
const type = process.env.VELMORA_BUILD_TYPE || 'Release';
const withTests = process.argv.includes('--tests');
const extra = (process.env.VELMORA_CMAKE_FLAGS || '').split(/\s+/).filter(Boolean);
const jobs = String(Math.max(1, Math.min(os.cpus().length, 16)));

function fail(message) {
  process.stderr.write(`velmora: ${message}\n`);
  process.exit(1);
}

// The system packages the build needs, by a file each installs.
const systemPackages = [
  ['libutfcpp-dev', ['utf8cpp/utf8.h']],
  ['libb64-dev', ['b64/encode.h']],
  ...(withTests ? [['libgtest-dev', ['gtest/gtest.h']]] : []),
];
const includeDirs = ['/usr/include', '/usr/local/include'];
const missing = systemPackages
  .filter(([, files]) => !files.every((f) => includeDirs.some((dir) => fs.existsSync(path.join(dir, f)))))
  .map(([name]) => name);
if (missing.length) {
  fail(`missing system ${missing.length > 1 ? 'packages' : 'package'} ${missing.join(', ')}: ` +
       `install with \`apt-get install ${missing.join(' ')}\``);
}
for (const tool of ['cmake', 'c++']) {
  if (spawnSync(tool, ['--version'], { stdio: 'ignore' }).error) {
    fail(`${tool} not found: install with \`apt-get install ${tool === 'cmake' ? 'cmake' : 'g++'}\``);
  }
}

function run(cmd, args) {
  const { status, error } = spawnSync(cmd, args, { cwd: root, stdio: 'inherit' });
  if (error) fail(`${cmd}: ${error.message}`);
  if (status !== 0) fail(`${cmd} failed (exit status ${status}); its messages are above`);
}

run('cmake', ['-S', root, '-B', buildDir, `-DCMAKE_BUILD_TYPE=${type}`,
              `-DVELMORA_TESTS=${withTests ? 'ON' : 'OFF'}`, ...extra]);
run('cmake', ['--build', buildDir, '--parallel', jobs]);
