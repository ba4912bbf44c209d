// Undo and redo of the trim editor; every state is held as a deep copy.

const LIMIT = 100;

export interface EditHistory<T> {
  readonly current: T;
  readonly canUndo: boolean;
  readonly canRedo: boolean;
  commit(state: T): void;
  undo(): T;
  redo(): T;
}

const copy = <T>(value: T): T => structuredClone(value);

export function editHistory<T>(initial: T): EditHistory<T> {
  let current = copy(initial);
  const undoStack: T[] = [];
  const redoStack: T[] = [];
  return {
    get current() {
      return copy(current);
    },
    get canUndo() {
      return undoStack.length > 0;
    },
    get canRedo() {
      return redoStack.length > 0;
    },
    commit(state: T) {
      if (JSON.stringify(state) === JSON.stringify(current)) return;
      undoStack.push(current);
      if (undoStack.length > LIMIT) undoStack.shift();
      current = copy(state);
      redoStack.length = 0;
    },
    undo() {
      const previous = undoStack.pop();
      if (previous !== undefined) {
        redoStack.push(current);
        current = previous;
      }
      return copy(current);
    },
    redo() {
      const next = redoStack.pop();
      if (next !== undefined) {
        undoStack.push(current);
        current = next;
      }
      return copy(current);
    },
  };
}
