// STL for the 3D viewer: binary when the size is exactly 84 + 50 bytes per declared triangle,
// whatever the header says (binary files often begin with "solid" too), otherwise ASCII.
(function () {
    'use strict';
    const model = globalThis.VellFilesModel;

    function binary(view, count) {
        if (count > model.triangleLimit)
            throw new model.TooLarge('large');
        // Each record: a normal (ignored; faces are shaded by their own vertices), three
        // vertices, two attribute bytes.
        const positions = new Float32Array(count * 9);
        for (let i = 0, at = 84 + 12, o = 0; i < count; i++, at += 50) {
            for (let k = 0; k < 36; k += 4)
                positions[o++] = view.getFloat32(at + k, true);
        }
        return model.Mesh.of(positions, count);
    }

    function ascii(bytes) {
        const text = new TextDecoder('utf-8').decode(bytes);
        const mesh = new model.Mesh(bytes.length / 256);
        const vertex = /\bvertex\s+(\S+)\s+(\S+)\s+(\S+)/gi;
        const v = [];
        for (let match = vertex.exec(text); match !== null; match = vertex.exec(text)) {
            v.push(Number(match[1]), Number(match[2]), Number(match[3]));
            if (v.length === 9) {
                mesh.add(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
                v.length = 0;
            }
        }
        return mesh;
    }

    model.formats.STL = function (bytes) {
        if (bytes.length >= 84) {
            const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
            const count = view.getUint32(80, true);
            if (84 + 50 * count === bytes.length)
                return binary(view, count);
        }
        return ascii(bytes);
    };
})();
