// js-yaml's side of yaml_peers.py:
//   yaml_peers.js probe                    exits 0 when js-yaml is there
//   yaml_peers.js write STYLE FILE         writes the JSON document on stdin
//   yaml_peers.js check BEFORE AFTER EDIT  AFTER must read as BEFORE with EDIT made
'use strict';
const fs = require('fs');
const yaml = require('js-yaml');

function edited(data, edit) {
  const [kind, address, robot] = edit.split(':');
  const credentials = data.credentials;
  if (kind === 'remove') delete credentials[address];
  else credentials[address].robots = credentials[address].robots.filter((r) => r !== robot);
  return data;
}

function kind(value) {
  if (value === null) return 'null';
  if (Array.isArray(value)) return 'array';
  if (value instanceof Date) return 'date';
  if (typeof value === 'number' && Number.isInteger(value)) return 'integer';
  return typeof value;
}

function differences(before, after, where) {
  if (kind(before) !== kind(after))
    return [`${where}: ${JSON.stringify(before)} (${kind(before)}) became ${JSON.stringify(after)} (${kind(after)})`];
  if (kind(before) === 'array') {
    if (before.length !== after.length) return [`${where}: ${before.length} elements became ${after.length}`];
    return before.flatMap((b, i) => differences(b, after[i], `${where}[${i}]`));
  }
  if (kind(before) === 'object') {
    const keys = new Set([...Object.keys(before), ...Object.keys(after)]);
    return [...keys].flatMap((k) => {
      if (!(k in after)) return [`${where}: ${JSON.stringify(k)} is gone`];
      if (!(k in before)) return [`${where}: ${JSON.stringify(k)} came in`];
      return differences(before[k], after[k], `${where}.${k}`);
    });
  }
  if (kind(before) === 'date') return before.getTime() === after.getTime() ? [] : [`${where}: date changed`];
  return Object.is(before, after) ? [] : [`${where}: ${JSON.stringify(before)} became ${JSON.stringify(after)}`];
}

const [command, ...args] = process.argv.slice(2);
if (command === 'probe') process.exit(0);
if (command === 'write') {
  const [style, path] = args;
  const data = JSON.parse(fs.readFileSync(0, 'utf8'));
  const options = {
    block: {},
    flow: { flowLevel: 0 },
    double: { forceQuotes: true, quotingType: '"' },
    single: { forceQuotes: true, quotingType: "'" },
  }[style];
  fs.writeFileSync(path, yaml.dump(data, options));
  process.exit(0);
}
if (command === 'check') {
  const [beforePath, afterPath, edit] = args;
  const before = yaml.load(fs.readFileSync(beforePath, 'utf8'));
  let after;
  try {
    after = yaml.load(fs.readFileSync(afterPath, 'utf8'));
  } catch (e) {
    console.log(`refuses the rewritten file: ${e.message}`);
    process.exit(1);
  }
  const problems = differences(edited(before, edit), after, '$');
  if (problems.length) console.log(problems.join('\n'));
  process.exit(problems.length ? 1 : 0);
}
process.exit(2);
