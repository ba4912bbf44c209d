// The engine a preview converts with, its route table complete: a preview may come before the
// batch that registers every route otherwise, and would find its converter missing.
export const loadEngine = async () => {
  const [engine, { registerEveryRoute }] = await Promise.all([import('../engine/batchRunner'), import('../engine/registerRoutes')]);
  registerEveryRoute();
  return engine;
};
