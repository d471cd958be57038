'use strict';
// Configures and builds the library, its tests and the add-on with CMake.
// VELMORA_BUILD_TYPE and VELMORA_CMAKE_FLAGS adjust the build for developers.
const { execFileSync } = require('child_process');
const os = require('os');
const path = require('path');

const root = path.resolve(__dirname, '..');
const buildDir = path.join(root, 'build');
const type = process.env.VELMORA_BUILD_TYPE || 'Release';
const extra = (process.env.VELMORA_CMAKE_FLAGS || '').split(/\s+/).filter(Boolean);
const jobs = String(Math.max(1, Math.min(os.cpus().length, 16)));

function run(cmd, args) {
  execFileSync(cmd, args, { cwd: root, stdio: 'inherit' });
}

run('cmake', ['-S', root, '-B', buildDir, `-DCMAKE_BUILD_TYPE=${type}`, ...extra]);
run('cmake', ['--build', buildDir, '--parallel', jobs]);
