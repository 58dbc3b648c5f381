// The preview's vertices: the triangles of the worker's sample, framed so
// that the bulk of the model fills the view even when a few triangles lie
// far from it, each corner with its face's normal and colour.
const neutral = [0.72, 0.72, 0.72]; // the shade of a triangle without a colour
const reach = 3; // how far past the middle half of the model the frame reaches, in its widths

// The n-th part of the way through sorted values.
const quantile = (sorted, part) => sorted[Math.floor(part * (sorted.length - 1))];

// The box that holds the bulk of the triangles: on each axis, the middle
// half of their corners, widened on both sides by `reach` times the widest
// of the three middle halves (so that a flat model keeps its bumps). Null
// when that width is 0: then every finite triangle is framed.
function bulk(coordinates, finite) {
  const low = [];
  const high = [];
  let width = 0;
  for (let axis = 0; axis < 3; ++axis) {
    const values = new Float64Array(3 * finite.length);
    finite.forEach((t, i) => {
      for (let corner = 0; corner < 3; ++corner) values[3 * i + corner] = coordinates[9 * t + 3 * corner + axis];
    });
    values.sort();
    low.push(quantile(values, 0.25));
    high.push(quantile(values, 0.75));
    width = Math.max(width, high[axis] - low[axis]);
  }
  if (!(width > 0)) return null;
  return { low: low.map((value) => value - reach * width), high: high.map((value) => value + reach * width) };
}

const inside = (corners, box) => !box ||
  corners.every((value, i) => value >= box.low[i % 3] && value <= box.high[i % 3]);

// The vertices of the triangles whose corners are all finite, moved and
// scaled so that those in the bulk of the model fit the unit sphere (in
// double precision, so that models far from the origin keep their shape).
// Triangles outside the bulk are drawn too, and counted as `far`; those
// with a corner that is not finite are left out, and counted as `notFinite`.
export function vertexData({ shown, coordinates, colours, hasColour }) {
  const finite = [];
  for (let t = 0; t < shown; ++t) {
    if (coordinates.subarray(9 * t, 9 * t + 9).every(Number.isFinite)) finite.push(t);
  }
  const box = bulk(coordinates, finite);
  const min = [Infinity, Infinity, Infinity];
  const max = [-Infinity, -Infinity, -Infinity];
  let far = 0;
  for (const framed of [true, false]) {
    for (const t of finite) {
      const corners = coordinates.subarray(9 * t, 9 * t + 9);
      if (framed && !inside(corners, box)) {
        ++far;
        continue;
      }
      for (let i = 0; i < 9; ++i) {
        min[i % 3] = Math.min(min[i % 3], corners[i]);
        max[i % 3] = Math.max(max[i % 3], corners[i]);
      }
    }
    // A box that holds no whole triangle frames them all.
    if (min[0] <= max[0] || finite.length === 0) break;
    far = 0;
  }
  const centre = min.map((low, axis) => (low + max[axis]) / 2);
  const radius = Math.hypot(...max.map((high, axis) => high - min[axis])) / 2 || 1;
  const count = finite.length;
  const positions = new Float32Array(9 * count);
  const normals = new Float32Array(9 * count);
  const shades = new Float32Array(9 * count);
  let v = 0;
  for (const t of finite) {
    const p = [];
    for (let i = 0; i < 9; ++i) p.push((coordinates[9 * t + i] - centre[i % 3]) / radius);
    const u = [p[3] - p[0], p[4] - p[1], p[5] - p[2]];
    const w = [p[6] - p[0], p[7] - p[1], p[8] - p[2]];
    const n = [u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]];
    const length = Math.hypot(...n) || 1;
    const colour = hasColour[t]
      ? [0, 1, 2].map((c) => Math.min(1, Math.max(0, colours[3 * t + c] || 0)))
      : neutral;
    for (let corner = 0; corner < 3; ++corner, v += 3) {
      positions.set(p.slice(3 * corner, 3 * corner + 3), v);
      normals.set(n.map((x) => x / length), v);
      shades.set(colour, v);
    }
  }
  return { vertices: 3 * count, positions, normals, shades, far, notFinite: shown - count };
}
