// meshcvt for CommonJS: require('meshcvt') gives the calls of the ES module
// meshcvt.js, which holds them and the WebAssembly code. require() cannot
// wait for that code to load, so init() loads it, by import(), and must be
// awaited once before the first call; a call made before then throws. Both
// entries share the one ES module, and so one copy of the code.
'use strict';

let api = null;
let loading = null;

/** Loads the WebAssembly code, once: the promise of this module's exports.
 * Await it before the first call. */
function init() {
  loading ??= import('./meshcvt.js').then((loaded) => {
    api = loaded;
    return module.exports;
  });
  return loading;
}

function loaded() {
  if (api === null) {
    throw new Error('meshcvt: call and await init() first (require() cannot wait for the ' +
                    'WebAssembly code to load)');
  }
  return api;
}

// The ES module's class, for instanceof and catch: it exists only once the
// ES module is loaded, so this class stands for it until then, and after.
class MeshcvtError extends Error {
  static [Symbol.hasInstance](value) {
    return api !== null && value instanceof api.MeshcvtError;
  }
}

module.exports = { init, MeshcvtError };
for (const name of ['convertBytes', 'readTriangles', 'convertStream', 'readTrianglesStream',
                    'warnings', 'strays', 'rawName', 'messageFor']) {
  module.exports[name] = (...args) => loaded()[name](...args);
}
// undefined until init() has resolved.
for (const name of ['version', 'vectorPath']) {
  Object.defineProperty(module.exports, name, { enumerable: true, get: () => api?.[name] });
}
