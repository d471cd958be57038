'use strict';
// Writes the seed corpora of the fuzz targets: every stylesheet of the case
// files (inputs and "--- file:" sections), every stylesheet fixture beside
// them and an import of each stylesheet the targets can import, each behind
// the option byte the targets read.
//   node extract_corpus.js CASES_DIR IMPORTS_DIR OUT_DIR
//     ->  OUT_DIR/scss, OUT_DIR/indented
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

const [casesDir, importsDir, outDir] = process.argv.slice(2);
if (!casesDir || !importsDir || !outDir) {
  console.error('usage: node extract_corpus.js CASES_DIR IMPORTS_DIR OUT_DIR');
  process.exit(2);
}

function walk(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    return entry.isDirectory() ? walk(full) : [full];
  });
}

const styles = { nested: 0, expanded: 1, compact: 2, compressed: 3 };
const truthy = (v) => ['true', 'yes', '1'].includes(v);

// Bits 0-1 style, bit 2 source comments, bit 3 embedded map, bits 4-7 precision.
function optionByte(options) {
  const style = options.style in styles ? styles[options.style] : Number(options.style) & 3 || 0;
  const precision = options.precision === undefined ? 10 : Math.min(15, Math.max(0, Number(options.precision) || 0));
  return style | (truthy(options.source_comments) ? 4 : 0) |
    (truthy(options.source_map_embed) ? 8 : 0) | (precision << 4);
}

// Reads sections as the case runner does: lines up to the next "=== " or
// "--- " line, trailing blank lines dropped, a lone "\" ends a section as written.
function readCases(file) {
  const cases = [];
  let current = null;
  let target = null;
  let inOptions = false;
  const finish = (section) => {
    if (!section.verbatim) section.text = section.text.replace(/\n\n+$/, '\n');
  };
  for (const line of fs.readFileSync(file, 'latin1').split('\n').slice(0, -1)) {
    if (line.startsWith('=== ')) {
      current = { options: {}, sheets: [] };
      cases.push(current);
      target = null;
      inOptions = true;
      continue;
    }
    if (!current) continue;
    if (line.startsWith('--- ')) {
      const section = line.slice(4).trim();
      inOptions = section === 'options';
      target = null;
      if (section.startsWith('input') || section.startsWith('file:')) {
        target = { name: section.startsWith('file:') ? section.slice(5).trim() : '', text: '' };
        current.sheets.push(target);
      }
      continue;
    }
    if (inOptions) {
      const colon = line.indexOf(':');
      if (colon >= 0) current.options[line.slice(0, colon).trim()] = line.slice(colon + 1).trim();
    } else if (target && line === '\\') {
      target.text = target.text.slice(0, -1);
      target.verbatim = true;
      target = null;
    } else if (target) {
      target.text += line + '\n';
    }
  }
  for (const c of cases) c.sheets.forEach(finish);
  return cases;
}

const corpora = { scss: new Map(), indented: new Map() };
function add(corpus, byte, text) {
  const data = Buffer.concat([Buffer.from([byte]), Buffer.from(text, 'latin1')]);
  corpora[corpus].set(crypto.createHash('sha1').update(data).digest('hex'), data);
}

const files = walk(casesDir).sort();
for (const file of files.filter((f) => f.endsWith('.cases'))) {
  for (const c of readCases(file)) {
    const byte = optionByte(c.options);
    for (const sheet of c.sheets) {
      const indented = sheet.name ? sheet.name.endsWith('.sass') : truthy(c.options.indented_syntax);
      add(indented ? 'indented' : 'scss', byte, sheet.text);
      // The indented seeds are few: its parser also starts from every SCSS one.
      if (!indented) add('indented', byte, sheet.text);
    }
  }
}
for (const file of files.filter((f) => /\.(scss|sass|css)$/i.test(f))) {
  const text = fs.readFileSync(file, 'latin1');
  add(/\.sass$/i.test(file) ? 'indented' : 'scss', optionByte({}), text);
}

for (const file of fs.readdirSync(importsDir).sort()) {
  const name = file.replace(/^_/, '').replace(/\.\w+$/, '');
  add('scss', optionByte({}), `@import "${name}";\n.x { y: z; }\n`);
  add('indented', optionByte({}), `@import "${name}"\n.x\n  y: z\n`);
}

for (const [name, corpus] of Object.entries(corpora)) {
  const dir = path.join(outDir, name);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  for (const [hash, data] of corpus) fs.writeFileSync(path.join(dir, hash), data);
  console.log(`${name}: ${corpus.size} seeds in ${dir}`);
}
