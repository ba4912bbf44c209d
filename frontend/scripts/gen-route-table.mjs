#!/usr/bin/env node
// Regenerates src/tools/toolRouteTable.json from the format catalogue and the tool rules.
// Run it after changing either; a test fails while the committed table is stale.
//   node scripts/gen-route-table.mjs          write the table
//   node scripts/gen-route-table.mjs --check  exit 1 when the committed table differs
import { readFile, writeFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { runnerImport } from 'vite';

const root = fileURLToPath(new URL('..', import.meta.url));
const tablePath = fileURLToPath(new URL('../src/tools/toolRouteTable.json', import.meta.url));

const { module } = await runnerImport(fileURLToPath(new URL('../src/tools/routeTableBuild.ts', import.meta.url)), {
  root,
  configFile: false,
  logLevel: 'error',
});
const text = module.serializeToolRouteTable(module.buildToolRouteTable());

if (process.argv.includes('--check')) {
  const committed = await readFile(tablePath, 'utf8').catch(() => '');
  if (committed !== text) {
    console.error('src/tools/toolRouteTable.json is stale: run node scripts/gen-route-table.mjs');
    process.exit(1);
  }
} else {
  await writeFile(tablePath, text);
  const table = JSON.parse(text);
  const pairs = table.routes.reduce((sum, group) => sum + group.pairs.split(' ').length, 0);
  console.log(`${table.routes.length} groups, ${pairs} pairs`);
}
