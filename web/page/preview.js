// The 3D preview: triangles drawn with WebGL, each in its colour (a neutral
// shade when it has none), lit from the viewer so that every face reads,
// framed to fit (mesh.js); dragged or touched to turn, wheel or pinch to
// zoom, double click to frame again, and from the keyboard the arrow keys,
// + and - and Home. Drawn on a clear canvas over the page's background, so
// that it follows the page's light or dark scheme. Hand-written: a few
// shaders and two matrices are all it needs, so the page carries no 3D
// library.
import { vertexData } from './mesh.js';

const turnStep = 0.15; // radians an arrow key turns the model
const zoomStep = 1.25; // the factor + and - zoom by

const vertexShader = `
attribute vec3 position;
attribute vec3 normal;
attribute vec3 colour;
uniform mat4 model_view;
uniform mat4 projection;
varying vec3 v_normal;
varying vec3 v_colour;
void main() {
  v_normal = mat3(model_view) * normal;
  v_colour = colour;
  gl_Position = projection * model_view * vec4(position, 1.0);
}`;

const fragmentShader = `
precision mediump float;
varying vec3 v_normal;
varying vec3 v_colour;
void main() {
  float facing = abs(normalize(v_normal).z);
  gl_FragColor = vec4(v_colour * (0.35 + 0.65 * facing), 1.0);
}`;

function compile(gl, type, source) {
  const shader = gl.createShader(type);
  gl.shaderSource(shader, source);
  gl.compileShader(shader);
  if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(shader));
  return shader;
}

function program(gl) {
  const linked = gl.createProgram();
  gl.attachShader(linked, compile(gl, gl.VERTEX_SHADER, vertexShader));
  gl.attachShader(linked, compile(gl, gl.FRAGMENT_SHADER, fragmentShader));
  gl.linkProgram(linked);
  if (!gl.getProgramParameter(linked, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(linked));
  return linked;
}

// Column-major 4x4 matrices, as WebGL takes them.
function multiply(a, b) {
  const out = new Float32Array(16);
  for (let column = 0; column < 4; ++column)
    for (let row = 0; row < 4; ++row)
      for (let k = 0; k < 4; ++k) out[column * 4 + row] += a[k * 4 + row] * b[column * 4 + k];
  return out;
}

function rotation(yaw, pitch) {
  const [cy, sy, cp, sp] = [Math.cos(yaw), Math.sin(yaw), Math.cos(pitch), Math.sin(pitch)];
  const aroundY = [cy, 0, -sy, 0, 0, 1, 0, 0, sy, 0, cy, 0, 0, 0, 0, 1];
  const aroundX = [1, 0, 0, 0, 0, cp, sp, 0, 0, -sp, cp, 0, 0, 0, 0, 1];
  return multiply(aroundX, aroundY);
}

function perspective(fieldOfView, aspect, near, far) {
  const f = 1 / Math.tan(fieldOfView / 2);
  return new Float32Array([f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (far + near) / (near - far), -1,
                           0, 0, (2 * far * near) / (near - far), 0]);
}

export class Preview {
  constructor(canvas) {
    this.canvas = canvas;
    this.gl = canvas.getContext('webgl', { antialias: true, preserveDrawingBuffer: true });
    this.vertices = 0;
    this.frameAgain();
    if (!this.gl) return;
    const gl = this.gl;
    this.program = program(gl);
    this.buffers = {};
    for (const name of ['position', 'normal', 'colour']) {
      this.buffers[name] = gl.createBuffer();
      const location = gl.getAttribLocation(this.program, name);
      gl.bindBuffer(gl.ARRAY_BUFFER, this.buffers[name]);
      gl.enableVertexAttribArray(location);
      gl.vertexAttribPointer(location, 3, gl.FLOAT, false, 0, 0);
    }
    gl.enable(gl.DEPTH_TEST);
    this.listen();
    new ResizeObserver(() => this.draw()).observe(canvas);
    this.draw();
  }

  get available() {
    return this.gl !== null;
  }

  frameAgain() {
    this.yaw = -0.6;
    this.pitch = 0.45;
    this.distance = 2.8;
  }

  // Shows the triangles given (see vertexData), or none when given null;
  // returns the counts of those it could not frame, { far, notFinite }.
  show(triangles) {
    const data = triangles ? vertexData(triangles) : { vertices: 0, far: 0, notFinite: 0 };
    if (!this.gl) return data;
    const gl = this.gl;
    for (const [name, values] of [['position', data.positions], ['normal', data.normals],
                                  ['colour', data.shades]]) {
      gl.bindBuffer(gl.ARRAY_BUFFER, this.buffers[name]);
      gl.bufferData(gl.ARRAY_BUFFER, values ?? new Float32Array(0), gl.STATIC_DRAW);
    }
    this.vertices = data.vertices;
    this.frameAgain();
    this.draw();
    return { far: data.far, notFinite: data.notFinite };
  }

  draw() {
    if (!this.gl || this.pending) return;
    this.pending = true;
    requestAnimationFrame(() => {
      this.pending = false;
      const gl = this.gl;
      const scale = window.devicePixelRatio || 1;
      const width = Math.max(1, Math.round(this.canvas.clientWidth * scale));
      const height = Math.max(1, Math.round(this.canvas.clientHeight * scale));
      if (this.canvas.width !== width || this.canvas.height !== height) {
        this.canvas.width = width;
        this.canvas.height = height;
      }
      gl.viewport(0, 0, width, height);
      gl.clearColor(0, 0, 0, 0);
      gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
      if (this.vertices === 0) return;
      const modelView = rotation(this.yaw, this.pitch);
      modelView[14] = -this.distance;
      gl.useProgram(this.program);
      gl.uniformMatrix4fv(gl.getUniformLocation(this.program, 'model_view'), false, modelView);
      gl.uniformMatrix4fv(gl.getUniformLocation(this.program, 'projection'), false,
                          perspective(Math.PI / 4, width / height, this.distance / 100, this.distance + 2));
      gl.drawArrays(gl.TRIANGLES, 0, this.vertices);
    });
  }

  zoom(factor) {
    this.distance = Math.min(50, Math.max(1.05, this.distance * factor));
    this.draw();
  }

  turn(yaw, pitch) {
    this.yaw += yaw;
    this.pitch = Math.max(-1.55, Math.min(1.55, this.pitch + pitch));
    this.draw();
  }

  // One pointer (a mouse, a pen or a finger) turns the model; two pinch to
  // zoom. The keys turn, zoom and frame again when the canvas has the focus.
  listen() {
    const canvas = this.canvas;
    const pointers = new Map();
    const spread = () => {
      const [a, b] = [...pointers.values()];
      return Math.hypot(a.x - b.x, a.y - b.y);
    };
    canvas.addEventListener('pointerdown', (event) => {
      canvas.setPointerCapture(event.pointerId);
      pointers.set(event.pointerId, { x: event.clientX, y: event.clientY });
    });
    canvas.addEventListener('pointermove', (event) => {
      const last = pointers.get(event.pointerId);
      if (!last) return;
      if (pointers.size === 1) {
        this.turn((event.clientX - last.x) * 0.01, (event.clientY - last.y) * 0.01);
      } else if (pointers.size === 2) {
        const before = spread();
        pointers.set(event.pointerId, { x: event.clientX, y: event.clientY });
        if (before > 0) this.zoom(before / spread());
        return;
      }
      pointers.set(event.pointerId, { x: event.clientX, y: event.clientY });
    });
    const release = (event) => pointers.delete(event.pointerId);
    canvas.addEventListener('pointerup', release);
    canvas.addEventListener('pointercancel', release);
    canvas.addEventListener('wheel', (event) => {
      event.preventDefault();
      this.zoom(Math.exp(event.deltaY * 0.001));
    }, { passive: false });
    canvas.addEventListener('dblclick', () => {
      this.frameAgain();
      this.draw();
    });
    const keys = {
      ArrowLeft: () => this.turn(-turnStep, 0),
      ArrowRight: () => this.turn(turnStep, 0),
      ArrowUp: () => this.turn(0, -turnStep),
      ArrowDown: () => this.turn(0, turnStep),
      '+': () => this.zoom(1 / zoomStep),
      '=': () => this.zoom(1 / zoomStep),
      '-': () => this.zoom(zoomStep),
      Home: () => {
        this.frameAgain();
        this.draw();
      },
    };
    canvas.addEventListener('keydown', (event) => {
      const action = keys[event.key];
      // Ctrl or Cmd with + and - zooms the page itself.
      if (!action || event.ctrlKey || event.metaKey || event.altKey) return;
      event.preventDefault();
      action();
    });
  }
}
