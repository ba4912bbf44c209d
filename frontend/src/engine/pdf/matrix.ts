// A PDF drawing matrix [a b c d e f] and the product that places one drawing inside another.
export type Matrix = [number, number, number, number, number, number];

/** `n` drawn inside `m`: the matrix that maps `n`'s space onto `m`'s outer one. */
export const multiply = (m: Readonly<Matrix>, n: Readonly<Matrix>): Matrix => [
  m[0] * n[0] + m[2] * n[1],
  m[1] * n[0] + m[3] * n[1],
  m[0] * n[2] + m[2] * n[3],
  m[1] * n[2] + m[3] * n[3],
  m[0] * n[4] + m[2] * n[5] + m[4],
  m[1] * n[4] + m[3] * n[5] + m[5],
];
