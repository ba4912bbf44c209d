import { useCallback, useEffect, useRef, useState } from 'react';
import { callCommand } from '../shell/commands';
import { createLogPublisher, type LogPublisher } from './publisher';

/**
 * Used by the converter: publishes its log text to the native mirror, and opens the log
 * window with the current text already published. `error` is set when opening failed.
 */
export function useLogPublisher(text: string): { open: (title: string) => Promise<void>; error: boolean } {
  const latest = useRef(text);
  latest.current = text;
  const publisher = useRef<LogPublisher | null>(null);
  const [error, setError] = useState(false);

  useEffect(() => {
    const made = createLogPublisher({ read: () => latest.current, send: (value) => callCommand('publish_log_snapshot', { text: value }) });
    publisher.current = made;
    return () => {
      made.stop();
      publisher.current = null;
    };
  }, []);

  useEffect(() => {
    publisher.current?.changed();
  }, [text]);

  const open = useCallback(async (title: string) => {
    setError(false);
    try {
      await publisher.current?.publishNow();
      await callCommand('open_log_window', { title });
    } catch (failure) {
      console.error('Could not open the log window', failure);
      setError(true);
    }
  }, []);

  return { open, error };
}
