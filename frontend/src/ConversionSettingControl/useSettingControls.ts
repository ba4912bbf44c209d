// The state of the setting controls that keep some of their own: a number field's typed text and
// a floating menu's place.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import type { SettingDefinition, SettingValue } from '../settings/types';
import { committedNumber, inlineMenuBox, parseSettingNumber } from './controlLogic';

export interface NumberDraftOptions {
  definition: SettingDefinition;
  value: SettingValue;
  onChange(value: SettingValue): void;
  disabled?: boolean;
  /** The field shows as a button until double-clicked, and goes back to one when left. */
  doubleClick?: boolean;
}

/** A number field's text while typed: Enter or leaving the field sends it, Escape drops it. */
export function useNumberDraft({ definition, value, onChange, disabled, doubleClick }: NumberDraftOptions) {
  const [draft, setDraft] = useState<string | null>(null);
  const [editing, setEditing] = useState(!doubleClick);
  const focused = useRef(false);
  const shown = value === undefined || value === null ? '' : String(value);
  const parsed = draft === null ? null : parseSettingNumber(draft, definition.min, definition.max);

  // Typed text belongs to the field as it was; a new key, value, bound or state drops it.
  useEffect(() => {
    if (!focused.current) setDraft(null);
  }, [definition.key, shown, definition.min, definition.max, disabled]);

  const leave = () => {
    setDraft(null);
    if (doubleClick) setEditing(false);
  };
  const commit = () => {
    const next = committedNumber(parsed);
    if (next !== undefined) onChange(next);
    leave();
  };

  return {
    shown,
    text: draft ?? shown,
    invalid: parsed?.kind === 'invalid',
    editing,
    edit: () => setEditing(true),
    onFocus: (select: () => void) => {
      focused.current = true;
      if (doubleClick) select();
    },
    onBlur: () => {
      focused.current = false;
      commit();
    },
    onType: setDraft,
    onKeyDown: (event: KeyboardEvent<HTMLInputElement>) => {
      if (event.key === 'Enter') commit();
      if (event.key === 'Escape') leave();
    },
  };
}

export interface MenuBox {
  top: number;
  left: number;
  above: boolean;
  maxHeight: number;
}

/**
 * A floating menu by its button: placed when it opens and again on every resize, closed when
 * anything but the menu itself scrolls.
 */
export function useInlineMenu() {
  const [open, setOpen] = useState(false);
  const [box, setBox] = useState<MenuBox | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLUListElement>(null);

  useEffect(() => {
    if (!open) return;
    const place = () => {
      const rect = button.current?.getBoundingClientRect();
      if (!rect) return;
      setBox(inlineMenuBox(rect, window.innerHeight));
      window.dispatchEvent(new Event('vxl-preview-overlay'));
    };
    const closeOnScroll = (event: Event) => {
      if (!list.current?.contains(event.target as Node)) setOpen(false);
    };
    place();
    window.addEventListener('resize', place);
    window.addEventListener('scroll', closeOnScroll, true);
    return () => {
      window.removeEventListener('resize', place);
      window.removeEventListener('scroll', closeOnScroll, true);
    };
  }, [open]);

  return { open, box: open ? box : null, setOpen, button, list };
}
