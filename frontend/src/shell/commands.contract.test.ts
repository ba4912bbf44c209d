// Keeps three lists of program commands equal: what the page declares (commands.ts), what the
// native side registers (the command manifest the native build writes), and the documented
// command table (programCommands.json).
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, expect, it } from 'vitest';
import { commandArgKeys, commandsNotCalledByPage, pendingCommands } from './commands';
import documented from './programCommands.json';

interface ManifestArg {
  key: string;
  kind: string;
  optional: boolean;
}

interface ManifestCommand {
  name: string;
  mode: 'sync' | 'async';
  windows: string[] | null;
  args: ManifestArg[];
  testHook: boolean;
}

const documentedNames = documented.commands.map((c) => c.name);
const declared = Object.keys(commandArgKeys);
const pending = Object.keys(pendingCommands);
const sorted = (names: Iterable<string>) => [...names].sort();

describe('the documented command table', () => {
  it('names each command once, with a mode', () => {
    expect(new Set(documentedNames).size).toBe(documentedNames.length);
    expect(documented.commands.filter((c) => c.mode !== 'sync' && c.mode !== 'async')).toEqual([]);
  });

  it('is covered by the page: each command is declared or marked as not called, never both', () => {
    expect(sorted([...declared, ...commandsNotCalledByPage])).toEqual(sorted(documentedNames));
    expect(declared.filter((name) => commandsNotCalledByPage.includes(name))).toEqual([]);
  });

  it('holds every pending command, each with the part of the program that brings it', () => {
    expect(pending.filter((name) => !documentedNames.includes(name))).toEqual([]);
    expect(Object.entries(pendingCommands).filter(([, note]) => note.trim() === '')).toEqual([]);
  });
});

describe('callers', () => {
  it('reach program commands only through callCommand: no bare invoke of a command name', () => {
    const src = join(__dirname, '..');
    const files = (readdirSync(src, { recursive: true }) as string[]).filter((f) => /\.tsx?$/.test(f) && !/\.test\.tsx?$/.test(f));
    const bare = /\binvoke\s*(<[^>]*>)?\(\s*['"`]/;
    const code = (f: string) =>
      readFileSync(join(src, f), 'utf8')
        .split('\n')
        .filter((line) => !/^\s*(\/\/|\*)/.test(line));
    const offenders = files.filter((f) => code(f).some((line) => bare.test(line))).map((f) => relative(src, join(src, f)));
    expect(offenders).toEqual([]);
  });
});

function readManifest(path: string): ManifestCommand[] {
  // A path that was given but cannot be read fails here: a skipped comparison would hide it.
  const parsed: unknown = JSON.parse(readFileSync(path, 'utf8'));
  const commands = (parsed as { commands?: unknown }).commands;
  if (!Array.isArray(commands)) throw new Error(`${path}: no "commands" list`);
  for (const c of commands as ManifestCommand[]) {
    const wellFormed =
      typeof c.name === 'string' &&
      (c.mode === 'sync' || c.mode === 'async') &&
      typeof c.testHook === 'boolean' &&
      (c.windows === null || Array.isArray(c.windows)) &&
      Array.isArray(c.args) &&
      c.args.every((a) => typeof a.key === 'string' && typeof a.kind === 'string' && typeof a.optional === 'boolean');
    if (!wellFormed) throw new Error(`${path}: malformed entry ${JSON.stringify(c)}`);
  }
  return commands as ManifestCommand[];
}

const manifestPath = process.env.VXL_COMMAND_MANIFEST;

describe.skipIf(manifestPath === undefined)(
  'the native command manifest named by VXL_COMMAND_MANIFEST (skipped when it is unset; CTest sets it)',
  () => {
    const manifest = () => readManifest(manifestPath!);
    // The shell's own components have their contract in api.ts; test hooks are not the page's.
    const registered = () => manifest().filter((c) => !c.testHook && !c.name.startsWith('plugin:'));
    const registeredNames = () => new Set(registered().map((c) => c.name));

    it('registers every declared command that is not pending, and no pending one', () => {
      const names = registeredNames();
      expect(declared.filter((name) => !names.has(name) && !(name in pendingCommands))).toEqual([]);
      expect(pending.filter((name) => names.has(name))).toEqual([]);
    });

    it('binds the argument keys the page sends, optional where the page may leave them out', () => {
      const mismatched = registered()
        .filter((c) => c.name in commandArgKeys)
        .map((c) => ({
          name: c.name,
          native: Object.fromEntries(c.args.map((a) => [a.key, a.optional ? 'optional' : 'required'])),
          page: commandArgKeys[c.name as keyof typeof commandArgKeys],
        }))
        .filter((c) => JSON.stringify(Object.entries(c.native).sort()) !== JSON.stringify(Object.entries(c.page).sort()));
      expect(mismatched).toEqual([]);
    });

    it('with the pending commands makes up the documented table, each in its documented mode', () => {
      expect(sorted([...registeredNames(), ...pending])).toEqual(sorted(documentedNames));
      const modes = new Map(documented.commands.map((c) => [c.name, c.mode]));
      expect(
        registered()
          .filter((c) => modes.get(c.name) !== c.mode)
          .map((c) => `${c.name} ${c.mode}`),
      ).toEqual([]);
    });
  },
);
