// What scripts/pe-imports.js reads from a Windows binary and which import shapes it refuses, on
// small PE32+ images made here: GNU ld's (delay-import directory empty, descriptors found in the
// sections), a linker's that fills the directory, and the wrong shapes of a binary that Electron
// or another embedder could not load.
'use strict';

const assert = require('node:assert/strict');
const { test } = require('node:test');

const { peImports, shapeProblems } = require('../../scripts/pe-imports.js');

// One section at RVA 0x1000 holding everything; `imports` are module names of the import table,
// `delayed` are {module, functions} delay-import descriptors, entered in the image's
// delay-import directory when `directory` is true.
function makePe({ imports = [], delayed = [], directory = false }) {
  const data = Buffer.alloc(0x1000);
  const base = 0x1000;
  let used = 0;
  const put = (bytes) => {
    used = (used + 7) & ~7;
    bytes.copy(data, used);
    const rva = base + used;
    used += bytes.length;
    return rva;
  };
  const cString = (s) => Buffer.from(`${s}\0`, 'latin1');
  const u32s = (...v) => {
    const b = Buffer.alloc(v.length * 4);
    v.forEach((x, i) => b.writeUInt32LE(x, i * 4));
    return b;
  };
  const u64s = (...v) => {
    const b = Buffer.alloc(v.length * 8);
    v.forEach((x, i) => b.writeBigUInt64LE(BigInt(x), i * 8));
    return b;
  };

  const importNames = imports.map((m) => put(cString(m)));
  const importTable = imports.length
    ? put(Buffer.concat([...importNames.map((n) => u32s(0, 0, 0, n, 0)), u32s(0, 0, 0, 0, 0)]))
    : 0;
  const descriptors = delayed.map(({ module, functions }) => {
    const name = put(cString(module));
    const entries = functions.map((f) => put(Buffer.concat([Buffer.alloc(2), cString(f)])));
    const int = put(u64s(...entries, 0));
    const iat = put(u64s(...entries.map(() => 0), 0));
    const hmod = put(u64s(0));
    return u32s(1, name, hmod, iat, int, 0, 0, 0);
  });
  const delayTable = delayed.length ? put(Buffer.concat([...descriptors, Buffer.alloc(32)])) : 0;

  const head = Buffer.alloc(0x200);
  head.writeUInt16LE(0x5a4d, 0);
  head.writeUInt32LE(0x40, 0x3c);
  head.writeUInt32BE(0x50450000, 0x40);
  head.writeUInt16LE(0x8664, 0x44);
  head.writeUInt16LE(1, 0x46);
  const optionalSize = 112 + 16 * 8;
  head.writeUInt16LE(optionalSize, 0x54);
  const optional = 0x58;
  head.writeUInt16LE(0x20b, optional);
  head.writeUInt32LE(16, optional + 108);
  head.writeUInt32LE(importTable, optional + 112 + 8);
  if (directory) head.writeUInt32LE(delayTable, optional + 112 + 13 * 8);
  const section = optional + optionalSize;
  head.write('.data', section, 'latin1');
  head.writeUInt32LE(data.length, section + 8);
  head.writeUInt32LE(base, section + 12);
  head.writeUInt32LE(data.length, section + 16);
  head.writeUInt32LE(head.length, section + 20);
  return Buffer.concat([head, data]);
}

const SYSTEM = ['KERNEL32.dll', 'msvcrt.dll'];
const NAPI = ['napi_create_object', 'napi_get_cb_info', 'node_api_symbol_for'];

test('the import shapes of a Windows binary: the addon only with Node-API delay-loaded', () => {
  const rows = [
    // [case, image, the problems' words (none: accepted)]
    [
      'GNU ld: descriptors found in the sections',
      { imports: SYSTEM, delayed: [{ module: 'NODE.EXE', functions: NAPI }] },
      [],
    ],
    [
      'a filled delay-import directory',
      { imports: SYSTEM, delayed: [{ module: 'node.exe', functions: NAPI }], directory: true },
      [],
    ],
    [
      'NODE.EXE in the import table, as before',
      { imports: [...SYSTEM, 'NODE.EXE'] },
      ['imports NODE.EXE by name', 'delay-loads nothing'],
    ],
    [
      'NODE.EXE both imported and delay-loaded',
      { imports: [...SYSTEM, 'node.exe'], delayed: [{ module: 'NODE.EXE', functions: NAPI }] },
      ['imports node.exe by name'],
    ],
    [
      'the C++ runtime as a DLL',
      {
        imports: [...SYSTEM, 'libstdc++-6.dll'],
        delayed: [{ module: 'NODE.EXE', functions: NAPI }],
      },
      ['needs libstdc++-6.dll'],
    ],
    [
      'Node-API delay-loaded from another module',
      { imports: SYSTEM, delayed: [{ module: 'libnode.dll', functions: NAPI }] },
      ['delay-loads libnode.dll, not NODE.EXE alone'],
    ],
    [
      'a second delay-loaded module',
      {
        imports: SYSTEM,
        delayed: [
          { module: 'NODE.EXE', functions: NAPI },
          { module: 'USER32.dll', functions: ['MessageBoxA'] },
        ],
      },
      ['delay-loads NODE.EXE, USER32.dll', 'delay-loads MessageBoxA, not Node-API'],
    ],
    ['no Node-API at all', { imports: SYSTEM }, ['delay-loads nothing']],
  ];
  for (const [name, image, words] of rows) {
    const facts = peImports(makePe(image));
    assert.deepEqual(facts.imports, image.imports, name);
    assert.deepEqual(
      facts.delayImports,
      (image.delayed || []).map((d) => ({ module: d.module, functions: d.functions })),
      name,
    );
    const problems = shapeProblems(facts).join('; ');
    if (words.length === 0) assert.equal(problems, '', name);
    for (const w of words) assert.ok(problems.includes(w), `${name}: ${problems}`);
  }
});

test('a damaged or foreign file is refused with a reason, not read past its end', () => {
  const good = makePe({ imports: SYSTEM, delayed: [{ module: 'NODE.EXE', functions: NAPI }] });
  const zeroedAt = (offset, length) => {
    const b = Buffer.from(good);
    b.fill(0, offset, offset + length);
    return b;
  };
  const rows = [
    ['empty', Buffer.alloc(0), /no MZ header/],
    ['an ELF file', Buffer.from('\x7fELF\x02\x01\x01', 'latin1'), /no MZ header/],
    ['the PE header cut off', good.subarray(0, 0x50), /no PE signature/],
    ['the section table cut off', good.subarray(0, 0x160), /section table is cut short/],
    ['no PE signature', zeroedAt(0x40, 4), /no PE signature/],
    [
      'the section cut short before its import table',
      good.subarray(0, 0x210),
      /import table is cut short/,
    ],
  ];
  for (const [name, buf, message] of rows) assert.throws(() => peImports(buf), message, name);
});
