import { useEffect, useState, type RefObject } from 'react';

/** Whether the stylesheet sets a custom property to 1 on an element. */
export function layoutFlag(element: Element | null, name: string): boolean {
  return !!element && getComputedStyle(element).getPropertyValue(name).trim() === '1';
}

/**
 * A switch the stylesheet decides for the element (through media queries, so it is read again
 * whenever the window changes size).
 */
export function useLayoutFlag(ref: RefObject<Element | null>, name: string): boolean {
  const [on, setOn] = useState(false);
  useEffect(() => {
    const read = () => setOn(layoutFlag(ref.current, name));
    read();
    window.addEventListener('resize', read);
    return () => window.removeEventListener('resize', read);
  }, [ref, name]);
  return on;
}
