import { STORE_CHANGE_EVENT, type Json, type StoreChangePayload, type StoreOptions } from './api';
import { call, listen, type Unlisten } from './invoke';

/**
 * A handle on one store file of the shell ("settings.json"). It opens the store lazily on its
 * first use; the store itself is shared by every window and the native side, so the change
 * callbacks also fire for changes made elsewhere.
 */
export class StoreHandle {
  private rid: Promise<number> | null = null;

  constructor(
    readonly path: string,
    private readonly options: StoreOptions = {},
  ) {}

  /** The store's resource id, loading it on first use. A failed load is retried next time. */
  resource(): Promise<number> {
    if (!this.rid) {
      const loading = call('plugin:store|load', { path: this.path, options: this.options });
      this.rid = loading;
      loading.catch(() => {
        if (this.rid === loading) this.rid = null;
      });
    }
    return this.rid;
  }

  /** The stored value, or undefined when the key is absent. */
  async get<T = Json>(key: string): Promise<T | undefined> {
    const rid = await this.resource();
    const answer = await call('plugin:store|get', { rid, key });
    return answer.exists ? (answer.value as T) : undefined;
  }

  /** Changes the value in memory; `save` writes the file. */
  async set(key: string, value: Json): Promise<void> {
    await call('plugin:store|set', { rid: await this.resource(), key, value });
  }

  async has(key: string): Promise<boolean> {
    return call('plugin:store|has', { rid: await this.resource(), key });
  }

  /** Answers whether the key existed. */
  async delete(key: string): Promise<boolean> {
    return call('plugin:store|delete', { rid: await this.resource(), key });
  }

  async clear(): Promise<void> {
    await call('plugin:store|clear', { rid: await this.resource() });
  }

  async reset(): Promise<void> {
    await call('plugin:store|reset', { rid: await this.resource() });
  }

  async keys(): Promise<string[]> {
    return call('plugin:store|keys', { rid: await this.resource() });
  }

  async values(): Promise<Json[]> {
    return call('plugin:store|values', { rid: await this.resource() });
  }

  async entries(): Promise<[string, Json][]> {
    return call('plugin:store|entries', { rid: await this.resource() });
  }

  async length(): Promise<number> {
    return call('plugin:store|length', { rid: await this.resource() });
  }

  async reload(): Promise<void> {
    await call('plugin:store|reload', { rid: await this.resource() });
  }

  async save(): Promise<void> {
    await call('plugin:store|save', { rid: await this.resource() });
  }

  /** Calls back with the key's new value, or undefined when it was deleted. */
  async onKeyChange<T = Json>(key: string, callback: (value: T | undefined) => void): Promise<Unlisten> {
    return this.onChange((changed, value) => {
      if (changed === key) callback(value as T | undefined);
    });
  }

  /** Calls back with the key and its new value (undefined when deleted) for every change. */
  async onChange(callback: (key: string, value: Json | undefined) => void): Promise<Unlisten> {
    const rid = await this.resource();
    return listen<StoreChangePayload>(STORE_CHANGE_EVENT, ({ payload }) => {
      if (!payload || payload.resource !== rid) return;
      callback(payload.key, payload.exists ? payload.value : undefined);
    });
  }
}

/** The stores the front end uses. */
export const SETTINGS_STORE = 'settings.json';
export const LANGUAGE_STORE = 'language.json';

/**
 * `settings.json` keeps each setting as {value: x}; a bare value is not a setting the front
 * end wrote and reads as absent.
 */
export function unwrapSetting<T = Json>(stored: unknown): T | undefined {
  if (stored === null || typeof stored !== 'object' || Array.isArray(stored)) return undefined;
  if (!Object.prototype.hasOwnProperty.call(stored, 'value')) return undefined;
  return (stored as { value: T }).value;
}

export function wrapSetting(value: Json): { value: Json } {
  return { value };
}
