// Draws the viewer's mesh: WebGL 1 with flat shading where the engine has it, else Canvas 2D by
// the painter's algorithm over at most about 200,000 triangles (the label keeps the full count).
// Every frame is drawn at once, inside the input or layout event that asks for it: the viewer
// waits on no timer or animation frame, which a page without scripts of its own may never run.
(function () {
    'use strict';
    const model = globalThis.VellFilesModel;
    const drawLimit = 200000;
    const light = normalized([0.35, 0.5, 1]);
    const start = { yaw: -0.6, pitch: 0.45, zoom: 1 };

    const view = { yaw: start.yaw, pitch: start.pitch, zoom: start.zoom };
    const colors = { background: [1, 1, 1], color: [0.2, 0.45, 0.9], foreground: [0, 0, 0] };
    let mesh = null;
    let canvas = null;
    let gl = null;
    let program = null;
    let context = null;
    let drag = null;
    let faceNormals = null;

    function normalized(v) {
        const length = Math.hypot(v[0], v[1], v[2]) || 1;
        return [v[0] / length, v[1] / length, v[2] / length];
    }

    function color(list, fallback) {
        return Array.isArray(list) && list.length === 3 && list.every(Number.isFinite) ? list : fallback;
    }

    function css(c) {
        return 'rgb(' + c.map((v) => Math.round(Math.min(1, Math.max(0, v)) * 255)).join(', ') + ')';
    }

    // Column-major 4×4 matrices, as WebGL takes them.
    function multiply(a, b) {
        const r = new Float32Array(16);
        for (let c = 0; c < 4; c++) {
            for (let row = 0; row < 4; row++) {
                let sum = 0;
                for (let k = 0; k < 4; k++)
                    sum += a[k * 4 + row] * b[c * 4 + k];
                r[c * 4 + row] = sum;
            }
        }
        return r;
    }

    function rotation(axis, angle) {
        const c = Math.cos(angle), s = Math.sin(angle);
        const m = new Float32Array([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]);
        const [i, j] = axis === 'x' ? [1, 2] : [2, 0];
        m[i * 4 + i] = c;
        m[j * 4 + j] = c;
        m[i * 4 + j] = s;
        m[j * 4 + i] = -s;
        return m;
    }

    function translation(x, y, z) {
        return new Float32Array([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1]);
    }

    // The model's rotation (its z axis up, as most model files have it) and the whole transform.
    function transforms(width, height) {
        const turn = multiply(rotation('x', view.pitch), multiply(rotation('y', view.yaw), rotation('x', -Math.PI / 2)));
        const [cx, cy, cz] = mesh.center();
        const radius = mesh.radius();
        const fov = Math.PI / 4;
        const distance = radius / Math.sin(fov / 2) / view.zoom;
        const f = 1 / Math.tan(fov / 2);
        const aspect = width / Math.max(1, height);
        const near = Math.max(distance - radius * 1.5, distance / 1000);
        const far = distance + radius * 1.5;
        const projection = new Float32Array([
            f / Math.max(aspect, 1), 0, 0, 0,
            0, f * Math.min(aspect, 1), 0, 0,
            0, 0, (far + near) / (near - far), -1,
            0, 0, (2 * far * near) / (near - far), 0,
        ]);
        const modelView = multiply(translation(0, 0, -distance), multiply(turn, translation(-cx, -cy, -cz)));
        const whole = multiply(projection, modelView);
        const normal = new Float32Array([turn[0], turn[1], turn[2], turn[4], turn[5], turn[6], turn[8], turn[9], turn[10]]);
        return { whole: whole, modelView: modelView, normal: normal };
    }

    function shader(type, source) {
        const s = gl.createShader(type);
        gl.shaderSource(s, source);
        gl.compileShader(s);
        if (!gl.getShaderParameter(s, gl.COMPILE_STATUS))
            throw new Error('shader');
        return s;
    }

    // Flat shading: each face's normal comes from the slopes of its own positions where the
    // engine offers them, so no normals need be computed or uploaded; else from a buffer.
    function prepareWebGL() {
        const slopes = gl.getExtension('OES_standard_derivatives') !== null;
        const normal = slopes
            ? 'vec3 n = normalize(cross(dFdx(place), dFdy(place)));'
            : 'vec3 n = length(turned) > 0.0 ? normalize(turned) : vec3(0.0, 0.0, 1.0);';
        program = gl.createProgram();
        gl.attachShader(program, shader(gl.VERTEX_SHADER,
            'attribute vec3 position; attribute vec3 normal; uniform mat4 whole; uniform mat4 modelView;' +
            'uniform mat3 turn; varying vec3 place; varying vec3 turned;' +
            'void main() { gl_Position = whole * vec4(position, 1.0); place = (modelView * vec4(position, 1.0)).xyz;' +
            ' turned = turn * normal; }'));
        gl.attachShader(program, shader(gl.FRAGMENT_SHADER,
            (slopes ? '#extension GL_OES_standard_derivatives : enable\n' : '') +
            'precision highp float; uniform vec3 color; uniform vec3 light; varying vec3 place; varying vec3 turned;' +
            'void main() { ' + normal + ' float d = abs(dot(n, light)); gl_FragColor = vec4(color * (0.3 + 0.7 * d), 1.0); }'));
        gl.linkProgram(program);
        if (!gl.getProgramParameter(program, gl.LINK_STATUS))
            throw new Error('program');
        gl.useProgram(program);
        const buffers = [['position', mesh.positions.subarray(0, mesh.count * 9)]];
        if (!slopes)
            buffers.push(['normal', mesh.normals()]);
        for (const [name, data] of buffers) {
            const buffer = gl.createBuffer();
            gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
            gl.bufferData(gl.ARRAY_BUFFER, data, gl.STATIC_DRAW);
            const location = gl.getAttribLocation(program, name);
            gl.enableVertexAttribArray(location);
            gl.vertexAttribPointer(location, 3, gl.FLOAT, false, 0, 0);
        }
        if (gl.getError() === gl.OUT_OF_MEMORY)
            throw new model.TooLarge('large');
        gl.enable(gl.DEPTH_TEST);
    }

    function drawWebGL(width, height, t) {
        gl.viewport(0, 0, width, height);
        const b = colors.background;
        gl.clearColor(b[0], b[1], b[2], 1);
        gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
        gl.uniformMatrix4fv(gl.getUniformLocation(program, 'whole'), false, t.whole);
        gl.uniformMatrix4fv(gl.getUniformLocation(program, 'modelView'), false, t.modelView);
        gl.uniformMatrix3fv(gl.getUniformLocation(program, 'turn'), false, t.normal);
        gl.uniform3fv(gl.getUniformLocation(program, 'color'), colors.color);
        gl.uniform3fv(gl.getUniformLocation(program, 'light'), light);
        gl.drawArrays(gl.TRIANGLES, 0, mesh.count * 3);
    }

    // Far faces first, near ones painted over them; large models are thinned evenly.
    function draw2D(width, height, t) {
        const p = mesh.positions, m = t.whole, n = t.normal;
        const step = Math.max(1, Math.ceil(mesh.count / drawLimit));
        const drawn = Math.ceil(mesh.count / step);
        const screen = new Float32Array(drawn * 6);
        const depth = new Float32Array(drawn);
        const shade = new Float32Array(drawn);
        const order = [];
        faceNormals = faceNormals || mesh.normals();
        const normals = faceNormals;
        for (let d = 0, tri = 0; tri < mesh.count; d++, tri += step) {
            let z = 0, visible = true;
            for (let k = 0; k < 3; k++) {
                const o = tri * 9 + k * 3;
                const x = p[o], y = p[o + 1], w0 = p[o + 2];
                const w = m[3] * x + m[7] * y + m[11] * w0 + m[15];
                if (w <= 0) {
                    visible = false;
                    break;
                }
                screen[d * 6 + k * 2] = ((m[0] * x + m[4] * y + m[8] * w0 + m[12]) / w + 1) * width / 2;
                screen[d * 6 + k * 2 + 1] = (1 - (m[1] * x + m[5] * y + m[9] * w0 + m[13]) / w) * height / 2;
                z += (m[2] * x + m[6] * y + m[10] * w0 + m[14]) / w;
            }
            if (!visible)
                continue;
            const o = tri * 9;
            const nx = n[0] * normals[o] + n[3] * normals[o + 1] + n[6] * normals[o + 2];
            const ny = n[1] * normals[o] + n[4] * normals[o + 1] + n[7] * normals[o + 2];
            const nz = n[2] * normals[o] + n[5] * normals[o + 1] + n[8] * normals[o + 2];
            const lit = Math.hypot(nx, ny, nz) > 0 ? Math.abs(nx * light[0] + ny * light[1] + nz * light[2]) : 1;
            depth[d] = z;
            shade[d] = 0.3 + 0.7 * lit;
            order.push(d);
        }
        order.sort((a, b) => depth[b] - depth[a]);
        context.fillStyle = css(colors.background);
        context.fillRect(0, 0, width, height);
        for (const d of order) {
            context.fillStyle = css(colors.color.map((v) => v * shade[d]));
            context.beginPath();
            context.moveTo(screen[d * 6], screen[d * 6 + 1]);
            context.lineTo(screen[d * 6 + 2], screen[d * 6 + 3]);
            context.lineTo(screen[d * 6 + 4], screen[d * 6 + 5]);
            context.closePath();
            context.fill();
        }
    }

    function draw() {
        if (!mesh || !canvas)
            return;
        const ratio = window.devicePixelRatio || 1;
        const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
        const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
        if (canvas.width !== width || canvas.height !== height) {
            canvas.width = width;
            canvas.height = height;
        }
        const t = transforms(width, height);
        if (gl)
            drawWebGL(width, height, t);
        else
            draw2D(width, height, t);
        renderer.frames++;
    }

    function reset() {
        view.yaw = start.yaw;
        view.pitch = start.pitch;
        view.zoom = start.zoom;
        draw();
    }

    function rotate(dx, dy) {
        view.yaw += dx;
        view.pitch = Math.max(-Math.PI / 2, Math.min(Math.PI / 2, view.pitch + dy));
        draw();
    }

    function zoom(factor) {
        view.zoom = Math.max(0.1, Math.min(50, view.zoom * factor));
        draw();
    }

    function listen() {
        canvas.addEventListener('pointerdown', (event) => {
            drag = { x: event.clientX, y: event.clientY };
            canvas.setPointerCapture(event.pointerId);
            canvas.focus();
        });
        canvas.addEventListener('pointermove', (event) => {
            if (!drag)
                return;
            const dx = event.clientX - drag.x, dy = event.clientY - drag.y;
            drag = { x: event.clientX, y: event.clientY };
            rotate(dx * 0.01, dy * 0.01);
        });
        const release = () => { drag = null; };
        canvas.addEventListener('pointerup', release);
        canvas.addEventListener('pointercancel', release);
        canvas.addEventListener('wheel', (event) => {
            event.preventDefault();
            zoom(Math.exp(-event.deltaY * 0.002));
        }, { passive: false });
        canvas.addEventListener('keydown', (event) => {
            const keys = {
                ArrowLeft: () => rotate(-0.1, 0), ArrowRight: () => rotate(0.1, 0),
                ArrowUp: () => rotate(0, -0.1), ArrowDown: () => rotate(0, 0.1),
                '+': () => zoom(1.2), '=': () => zoom(1.2), '-': () => zoom(1 / 1.2), '0': reset,
            };
            if (keys[event.key]) {
                event.preventDefault();
                keys[event.key]();
            }
        });
        window.addEventListener('resize', draw);
        if (typeof ResizeObserver === 'function')
            new ResizeObserver(draw).observe(canvas);
    }

    function label(value) {
        return value.toLocaleString(undefined, { maximumFractionDigits: 3 });
    }

    function paint() {
        document.body.style.backgroundColor = css(colors.background);
        document.body.style.color = css(colors.foreground);
    }

    const renderer = {
        kind: null,
        frames: 0,
        themes: 0,

        start(shown, options) {
            canvas = document.querySelector('canvas');
            const output = document.querySelector('output');
            const button = document.querySelector('button');
            const aside = document.querySelector('aside');
            if (!canvas || !output || !button || !aside)
                throw new Error('markup');
            mesh = shown;
            faceNormals = null;
            colors.background = color(options.background, colors.background);
            colors.color = color(options.color, colors.color);
            colors.foreground = color(options.foreground, colors.foreground);
            paint();
            gl = canvas.getContext('webgl', { antialias: true, preserveDrawingBuffer: true });
            try {
                if (gl)
                    prepareWebGL();
                else
                    context = canvas.getContext('2d');
            } catch (error) {
                if (error instanceof model.TooLarge)
                    return renderer.message(options, options.large);
                throw error;
            }
            if (!gl && !context)
                throw new Error('canvas');
            renderer.kind = gl ? 'webgl' : '2d';
            output.textContent = options.triangles + ': ' + label(mesh.count) + ' · ' + options.bounds + ': '
                + mesh.size().map(label).join(' × ');
            button.textContent = options.reset;
            button.addEventListener('click', reset);
            aside.textContent = options.help;
            listen();
            draw();
        },

        // Replaces the page with one sentence.
        message(options, text) {
            renderer.kind = 'message';
            mesh = null;
            document.body.textContent = '';
            const paragraph = document.createElement('p');
            paragraph.textContent = text;
            document.body.append(paragraph);
        },

        theme(background, shownColor, foreground) {
            renderer.themes++;
            colors.background = color(background, colors.background);
            colors.color = color(shownColor, colors.color);
            colors.foreground = color(foreground, colors.foreground);
            paint();
            draw();
        },

        draw: draw,
    };

    model.renderer = renderer;
})();
