import { useEffect, useRef, useState, type DragEvent, type KeyboardEvent } from 'react';
import { dialog, onDragDrop } from '../shell/components';
import { insideShell } from '../shell/invoke';
import { followShell } from '../shell/useShellEvent';
import { textKey } from '../i18n/translate';
import { useLanguage } from '../ThemeChanger';
import { DropGuard } from './intake';
import {
  FOLDERS_NOT_ADDED,
  getMaxInMemoryFileSizeMB,
  isFolderRefusal,
  pathsToFiles,
  shortenName,
  sourceRecord,
  type FileRecord,
} from '../files/pathFiles';
import type { ThumbnailBox } from './dropPreview';
import { ThumbnailShelf } from './thumbnailShelf';

const HINT = textKey("Drag 'n' drop files here, or\nclick to select files");
const DRAG_ACTIVE = textKey('Drop the files here ...');
const REMOVE = textKey('Remove {filename}');
const CHOOSE = textKey('Choose files');
const PREVIEW_ALT = textKey('File preview');
const READING = textKey('Reading files…');

export interface FileDropZoneProps {
  records: readonly FileRecord[];
  disabled: boolean;
  onFilesSelected: (records: FileRecord[]) => void;
  onRemove: (index: number) => void;
  /** The editor shows the file beside it: only its name and the remove button stay. */
  compact?: boolean;
}

const heldPicture = (record: FileRecord) => !record.pathBacked && record.type.startsWith('image/');

// The shown size of the small pictures: the single file's (at most 128 page pixels high, as
// wide as the zone) and a list row's (24 × 24, filled).
const SINGLE_BOX: ThumbnailBox = { width: 480, height: 128, fit: 'contain' };
const ROW_BOX: ThumbnailBox = { width: 24, height: 24, fit: 'cover' };

/** The small picture of each record, kept while it is listed and let go of once it is removed. */
function usePreviewUrls(records: readonly FileRecord[], compact: boolean): (string | null)[] {
  const [, setReady] = useState(0);
  const shelf = useRef<ThumbnailShelf<FileRecord> | null>(null);
  useEffect(() => {
    const made = new ThumbnailShelf<FileRecord>(
      {
        // A picture held in the page is shown small, when its checks allow (dropPreview).
        make: (record, variant) => import('./dropPreview').then(({ previewUrl }) => previewUrl(record, variant === 'row' ? ROW_BOX : SINGLE_BOX)),
        revoke: (url) => URL.revokeObjectURL(url),
      },
      () => setReady((n) => n + 1),
    );
    shelf.current = made;
    return () => {
      made.close();
      shelf.current = null;
    };
  }, []);
  const variant = records.length === 1 ? (compact ? 'none' : 'single') : 'row';
  useEffect(() => {
    shelf.current?.want(variant === 'none' ? [] : records.filter(heldPicture), variant);
  }, [records, variant]);
  return records.map((record) => shelf.current?.url(record) ?? null);
}

/**
 * A row's key for each record, the same as long as it is listed: a removal takes out its row
 * alone, instead of every row after it being made anew (a long list's pictures with them).
 */
function useRowKeys(): (record: FileRecord) => number {
  const [keys] = useState(() => ({ of: new WeakMap<FileRecord, number>(), next: 0 }));
  return (record) => {
    let key = keys.of.get(record);
    if (key === undefined) {
      key = keys.next += 1;
      keys.of.set(record, key);
    }
    return key;
  };
}

function FileIcon({ large }: { large?: boolean }) {
  return (
    <svg
      aria-hidden="true"
      viewBox="0 0 24 24"
      className={large ? 'h-14 w-14 opacity-60' : 'h-6 w-6 shrink-0 opacity-60'}
      fill="none"
      stroke="currentColor"
      strokeWidth="1.5"
    >
      <path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z" />
      <path d="M14 3v5h5" />
    </svg>
  );
}

/** Where files enter the main window: dropped on the window, or picked while the zone is empty. */
export function FileDropZone({ records, disabled, onFilesSelected, onRemove, compact = false }: FileDropZoneProps) {
  const { t } = useLanguage();
  const [dragging, setDragging] = useState(false);
  // Files being read in (a large one takes a while): said at once, until the list takes them.
  const [reading, setReading] = useState(0);
  // The last drop or pick held a folder and was refused; the list stays as it was.
  const [refused, setRefused] = useState(false);
  useEffect(() => setRefused(false), [records]);
  const live = useRef({ disabled, empty: records.length === 0, handler: onFilesSelected, mounted: true });
  live.current = { disabled, empty: records.length === 0, handler: onFilesSelected, mounted: true };
  const urls = usePreviewUrls(records, compact);
  const rowKey = useRowKeys();
  // A record listed twice (the same file object) gets a second key of its own.
  const seen = new Set<FileRecord>();
  const rowKeys = records.map((record, index) => (seen.has(record) ? `${rowKey(record)}-${index}` : (seen.add(record), String(rowKey(record)))));

  useEffect(() => {
    if (!insideShell()) return undefined;
    const guard = new DropGuard();
    let gone = false;
    const pending = onDragDrop((paths) => {
      if (live.current.disabled || paths.length === 0 || !guard.accept(paths)) return;
      setReading((n) => n + 1);
      setRefused(false);
      void (async () => {
        const records = await pathsToFiles(paths, await getMaxInMemoryFileSizeMB());
        if (!gone && !live.current.disabled) live.current.handler(records);
      })()
        .catch((error: unknown) => {
          if (isFolderRefusal(error)) return !gone && setRefused(true);
          console.error('Error handling dropped files:', error);
        })
        .finally(() => !gone && setReading((n) => n - 1));
    });
    const stop = followShell(pending, (error: unknown) => console.error('Could not follow dropped files:', error));
    return () => {
      gone = true;
      stop();
    };
  }, []);

  const pick = async () => {
    if (disabled || records.length > 0) return;
    try {
      const answer = await dialog.open({ multiple: true });
      if (!answer) return;
      const paths = Array.isArray(answer) ? answer : [answer];
      setReading((n) => n + 1);
      setRefused(false);
      try {
        const picked = await pathsToFiles(paths, await getMaxInMemoryFileSizeMB());
        if (!live.current.disabled && live.current.empty) live.current.handler(picked);
      } finally {
        setReading((n) => n - 1);
      }
    } catch (error) {
      if (isFolderRefusal(error)) setRefused(true);
      else console.error('Error handling file selection:', error);
    }
  };

  const empty = records.length === 0;
  const onKey = (event: KeyboardEvent) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      void pick();
    }
  };
  const onPageDrop = (event: DragEvent) => {
    event.preventDefault();
    setDragging(false);
    // Inside the shell the window's own drop event brings the paths.
    if (disabled || insideShell()) return;
    const files = [...event.dataTransfer.files].map((file) => sourceRecord(file));
    if (files.length > 0) onFilesSelected(files);
  };

  return (
    <div
      data-testid="drop-zone"
      className={`flex min-h-0 ${compact ? 'flex-none' : 'flex-1'} flex-col rounded-box border-2 border-dashed border-base-300 p-2 ${empty && !disabled ? 'cursor-pointer' : ''}`}
      tabIndex={empty && !disabled ? 0 : -1}
      role={empty ? 'button' : undefined}
      onClick={() => void pick()}
      onKeyDown={empty ? onKey : undefined}
      onDragOver={(event) => {
        event.preventDefault();
        setDragging(true);
      }}
      onDragLeave={() => setDragging(false)}
      onDrop={onPageDrop}
    >
      <input type="file" multiple hidden aria-label={t(CHOOSE)} />
      {reading > 0 && (
        <p data-testid="reading-files" role="status" className="flex items-center justify-center gap-2 text-sm">
          <span className="loading loading-spinner loading-xs" />
          {t(READING)}
        </p>
      )}
      {refused && (
        <p data-testid="drop-refused" role="alert" className="text-center text-sm text-error">
          {t(FOLDERS_NOT_ADDED)}
        </p>
      )}
      {empty && reading > 0 ? null : empty ? (
        <div className="flex flex-1 flex-col items-center justify-center gap-2 text-center">
          <FileIcon large />
          <p className="whitespace-pre-line text-sm opacity-70">{t(dragging ? DRAG_ACTIVE : HINT)}</p>
        </div>
      ) : records.length === 1 ? (
        <div className="flex flex-1 flex-col items-center justify-center gap-2 overflow-hidden">
          {compact ? null : urls[0] ? <img src={urls[0]} alt={t(PREVIEW_ALT)} className="max-h-32 object-contain" /> : <FileIcon large />}
          <div className="flex max-w-full items-center gap-2">
            <span className="truncate text-sm" title={records[0]!.name}>
              {records[0]!.name}
            </span>
            <RemoveButton name={records[0]!.name} disabled={disabled} onClick={() => onRemove(0)} />
          </div>
        </div>
      ) : (
        <ul className="flex min-h-0 flex-1 flex-col gap-1 overflow-y-auto">
          {records.map((record, index) => (
            <li key={rowKeys[index]} className="flex items-center gap-2 rounded bg-base-200 px-2 py-1">
              {urls[index] ? <img src={urls[index]!} alt={t(PREVIEW_ALT)} className="h-6 w-6 object-cover" /> : <FileIcon />}
              <span className="flex-1 truncate text-sm" title={record.name}>
                {shortenName(record.name)}
              </span>
              <RemoveButton name={record.name} disabled={disabled} onClick={() => onRemove(index)} />
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

function RemoveButton({ name, disabled, onClick }: { name: string; disabled: boolean; onClick: () => void }) {
  const { t } = useLanguage();
  const label = t(REMOVE, { filename: name });
  return (
    <button
      type="button"
      className="btn btn-ghost btn-xs"
      aria-label={label}
      title={label}
      disabled={disabled}
      onClick={(event) => {
        event.stopPropagation();
        onClick();
      }}
    >
      ✕
    </button>
  );
}
