// A small virtual disk behind the fake shell: the native conversion commands the engine calls,
// with the ownership rule of temporary files (only files made by write_temp_file can be removed).
import { FakeShell, fakeFileInfo } from '../shell/fake';
import type { FileInfo } from '../shell/api';
import { numberedName } from './outputNames';
import { pictureSize } from './pictures/pictureSize';

export const TEMP = '/tmp/vextrel-1000';

export class EngineFake {
  readonly shell: FakeShell;
  /** The files on the virtual disk; the binary channel reads and writes the same table. */
  readonly disk: Map<string, Uint8Array>;
  readonly folders = new Set<string>(['/', TEMP]);
  readonly owned = new Set<string>();
  readonly removed: string[] = [];
  /** When set, the only paths outside the temporary folder the file scope lets the page ask about. */
  scope: Set<string> | undefined;
  private counter = 0;

  constructor(platform = 'linux') {
    this.shell = new FakeShell('main').install();
    this.disk = this.shell.files;
    const s = this.shell;
    s.handle('begin_conversion', () => null);
    // The program reads the header with a reader of its own that knows the same pictures.
    s.handle('read_picture_size', (a) => {
      const bytes = this.disk.get(String(a.path));
      return (bytes && pictureSize(bytes)) ?? null;
    });
    s.handle('finish_conversion', () => null);
    s.handle('cancel_conversion', () => null);
    s.handle('plugin:os|platform', () => platform);
    s.handle('write_temp_file', (a) => {
      this.counter += 1;
      const path = `${TEMP}/stage-temp-${this.counter}.${String(a.extension)}`;
      this.disk.set(path, new Uint8Array((a.fileBytes as number[]) ?? []));
      this.owned.add(path);
      return path;
    });
    s.handle('remove_owned_temp_file', (a) => {
      const path = String(a.filePath);
      if (!this.owned.has(path)) throw `Refusing to remove ${path}: not a converter-owned temporary file`;
      this.removed.push(path);
      return this.disk.delete(path);
    });
    // A copy, as the native commit makes: the source stays. With `freeName` the first free
    // "name (n).ext" in the destination's folder (named `fileName` when given) is taken.
    s.handle('commit_conversion_output', (a) => {
      const bytes = this.read(String(a.source));
      const destination = String(a.destination);
      if (!a.freeName) {
        this.disk.set(destination, bytes);
        return null;
      }
      const folder = destination.slice(0, destination.lastIndexOf('/'));
      const name = typeof a.fileName === 'string' ? a.fileName : destination.slice(destination.lastIndexOf('/') + 1);
      for (let n = 0; ; n += 1) {
        const path = `${folder}/${numberedName(name, n)}`;
        if (this.disk.has(path) || this.folders.has(path)) continue;
        this.disk.set(path, bytes);
        return path;
      }
    });
    s.handle('copy_file_preserving_resources', (a) => {
      this.disk.set(String(a.destination), this.read(String(a.source)));
      return null;
    });
    s.handle('plugin:fs|exists', (a) => {
      const path = String(a.path);
      // The file scope refuses what it does not grant, a chosen file's neighbours among them.
      if (this.scope && !this.scope.has(path) && !path.startsWith(`${TEMP}/`)) throw `forbidden path: ${path}`;
      return this.disk.has(path) || this.folders.has(path);
    });
    s.handle('plugin:fs|stat', (a): FileInfo => {
      const path = String(a.path);
      const isDirectory = this.folders.has(path);
      if (!isDirectory && !this.disk.has(path)) throw `No such file or directory: ${path}`;
      const size = this.disk.get(path)?.length ?? 0;
      return fakeFileInfo(size, { isDirectory });
    });
    s.handle('plugin:fs|remove', (a) => {
      this.disk.delete(String(a.path));
      this.removed.push(String(a.path));
      return null;
    });
  }

  read(path: string): Uint8Array {
    const bytes = this.disk.get(path);
    if (!bytes) throw `No such file or directory: ${path}`;
    return bytes;
  }

  /** A temporary file a tool route made (as write_temp_file would) holding `text`. */
  tempFile(extension: string, text = 'x'): string {
    this.counter += 1;
    const path = `${TEMP}/stage-temp-${this.counter}.${extension}`;
    this.disk.set(path, new TextEncoder().encode(text));
    this.owned.add(path);
    return path;
  }

  commands(name: string) {
    return this.shell.commands(name);
  }

  uninstall(): void {
    this.shell.uninstall();
  }
}
