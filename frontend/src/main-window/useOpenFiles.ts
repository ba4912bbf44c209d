import { useCallback, useEffect, useRef } from 'react';
import { getMaxInMemoryFileSizeMB, pathsToFiles, type FileRecord } from '../files/pathFiles';
import { callCommand } from '../shell/commands';
import { insideShell } from '../shell/invoke';
import { useShellEvent } from '../shell/useShellEvent';

const reportTake = (error: unknown) => console.error('Could not take the handed-over files:', error);

/** Takes the files the native side hands over (an "open with" or a later launch) into `accept`. */
export function useOpenFiles(accept: (records: FileRecord[]) => void): void {
  const mounted = useRef(true);
  const takeOpenFiles = useCallback(async () => {
    const paths = await callCommand('take_open_files');
    if (!mounted.current || !Array.isArray(paths) || paths.length === 0) return;
    const records = await pathsToFiles(paths, await getMaxInMemoryFileSizeMB());
    if (mounted.current) accept(records);
  }, [accept]);
  useShellEvent('main://open-files', () => void takeOpenFiles().catch(reportTake), insideShell());
  useEffect(() => {
    mounted.current = true;
    if (insideShell()) void takeOpenFiles().catch(reportTake);
    return () => {
      mounted.current = false;
    };
  }, [takeOpenFiles]);
}
