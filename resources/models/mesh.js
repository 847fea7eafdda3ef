// The 3D viewer's common part: the global VellFilesModel that the page's options block starts,
// base64 decoding, and the triangle soup every format script fills. Plain classic script: the
// program joins the four viewer scripts into one text and runs it apart from the page.
(function () {
    'use strict';

    // More triangles than this are not drawn at all; the page says the model is too large.
    const triangleLimit = 10000000;

    class TooLarge extends Error {}

    // Triangles as 9 coordinates each, with their bounds; grows by doubling.
    class Mesh {
        constructor(capacity) {
            this.positions = new Float32Array(9 * Math.max(16, Math.min(capacity | 0, triangleLimit)));
            this.count = 0;
            this.min = [Infinity, Infinity, Infinity];
            this.max = [-Infinity, -Infinity, -Infinity];
        }

        add(ax, ay, az, bx, by, bz, cx, cy, cz) {
            if (this.count >= triangleLimit)
                throw new TooLarge('large');
            const values = [ax, ay, az, bx, by, bz, cx, cy, cz];
            for (let i = 0; i < 9; i++) {
                if (!Number.isFinite(values[i]))
                    throw new Error('coordinate');
            }
            let at = this.count * 9;
            if (at + 9 > this.positions.length) {
                const grown = new Float32Array(Math.min(this.positions.length * 2, triangleLimit * 9));
                grown.set(this.positions);
                this.positions = grown;
            }
            for (let i = 0; i < 9; i++) {
                const axis = i % 3;
                this.positions[at++] = values[i];
                if (values[i] < this.min[axis])
                    this.min[axis] = values[i];
                if (values[i] > this.max[axis])
                    this.max[axis] = values[i];
            }
            this.count++;
        }

        // Takes `count` triangles already laid out as 9 coordinates each.
        static of(positions, count) {
            if (count > triangleLimit)
                throw new TooLarge('large');
            const mesh = new Mesh(0);
            const min = mesh.min, max = mesh.max;
            for (let i = 0; i < count * 9; i += 3) {
                for (let axis = 0; axis < 3; axis++) {
                    const v = positions[i + axis];
                    if (!Number.isFinite(v))
                        throw new Error('coordinate');
                    if (v < min[axis])
                        min[axis] = v;
                    if (v > max[axis])
                        max[axis] = v;
                }
            }
            mesh.positions = positions;
            mesh.count = count;
            return mesh;
        }

        size() {
            return this.count ? [0, 1, 2].map((i) => this.max[i] - this.min[i]) : [0, 0, 0];
        }

        center() {
            return this.count ? [0, 1, 2].map((i) => (this.max[i] + this.min[i]) / 2) : [0, 0, 0];
        }

        // Half the diagonal of the bounds, never 0.
        radius() {
            const [x, y, z] = this.size();
            return Math.hypot(x, y, z) / 2 || 1;
        }

        // One face normal per vertex (flat shading), unit length or zero for a degenerate face.
        normals() {
            const p = this.positions;
            const normals = new Float32Array(this.count * 9);
            for (let t = 0; t < this.count; t++) {
                const o = t * 9;
                const ux = p[o + 3] - p[o], uy = p[o + 4] - p[o + 1], uz = p[o + 5] - p[o + 2];
                const vx = p[o + 6] - p[o], vy = p[o + 7] - p[o + 1], vz = p[o + 8] - p[o + 2];
                let nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
                const length = Math.hypot(nx, ny, nz);
                if (length > 0) {
                    nx /= length;
                    ny /= length;
                    nz /= length;
                }
                for (let k = 0; k < 3; k++) {
                    normals[o + k * 3] = nx;
                    normals[o + k * 3 + 1] = ny;
                    normals[o + k * 3 + 2] = nz;
                }
            }
            return normals;
        }
    }

    function decode(text) {
        const binary = atob(String(text || ''));
        const bytes = new Uint8Array(binary.length);
        for (let i = 0; i < binary.length; i++)
            bytes[i] = binary.charCodeAt(i);
        return bytes;
    }

    const model = {
        Mesh: Mesh,
        TooLarge: TooLarge,
        triangleLimit: triangleLimit,
        decode: decode,
        // Format label to a function of the payload bytes giving a Mesh; the format scripts fill it.
        formats: {},
        // Set by renderer.js.
        renderer: null,
        mesh: null,

        start(options) {
            const parse = model.formats[options.format || 'STL'];
            if (!parse || !model.renderer)
                throw new Error('viewer');
            const bytes = decode(options.data);
            options.data = null;
            let mesh;
            try {
                mesh = parse(bytes);
            } catch (error) {
                if (error instanceof TooLarge)
                    return model.renderer.message(options, options.large);
                throw error;
            }
            if (!mesh || mesh.count === 0)
                throw new Error('no triangles');
            model.mesh = mesh;
            model.renderer.start(mesh, options);
        },

        theme(background, color, foreground) {
            if (model.renderer)
                model.renderer.theme(background, color, foreground);
        },
    };

    globalThis.VellFilesModel = model;
})();
