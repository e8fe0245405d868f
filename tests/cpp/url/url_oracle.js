// Parses each [input, base] pair of a JSON table with node's built-in WHATWG URL and prints,
// as a JSON array, either {"failure": true} or the URL's components.
'use strict';
const fs = require('fs');

const table = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const names = ['href', 'protocol', 'username', 'password', 'host', 'hostname', 'port',
               'pathname', 'search', 'hash', 'origin'];
const results = table.map(([input, base]) => {
  let url;
  try {
    url = base === null ? new URL(input) : new URL(input, base);
  } catch (e) {
    return { failure: true };
  }
  const out = {};
  for (const name of names) out[name] = url[name];
  return out;
});
process.stdout.write(JSON.stringify(results));
