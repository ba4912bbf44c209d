/**
 * A frozen object whose every field is built by its builder on first read and kept from then
 * on. The catalogue's tables and the sets drawn from them are built this way, so that loading
 * a module that may need them costs nothing until something reads them. The fields are
 * enumerable, so `Object.values` and spreading still see every one.
 */
export function lazyFields<T extends object>(builders: { readonly [K in keyof T]: () => T[K] }): Readonly<T> {
  const fields: PropertyDescriptorMap = {};
  for (const key of Object.keys(builders) as (keyof T & string)[]) {
    let built = false;
    let value: T[typeof key];
    fields[key] = {
      enumerable: true,
      get: () => {
        if (!built) {
          value = builders[key]();
          built = true;
        }
        return value;
      },
    };
  }
  return Object.freeze(Object.defineProperties({}, fields)) as Readonly<T>;
}
