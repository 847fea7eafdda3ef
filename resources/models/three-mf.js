// 3MF for the 3D viewer. The payload is JSON: the root relationships part and every ".model"
// part, each base64. The relationships name the root model part (their targets start with "/",
// the part keys do not); its build items place objects, whose meshes and components (possibly in
// other model parts) are gathered with their transforms.
(function () {
    'use strict';
    const model = globalThis.VellFilesModel;
    const modelType = 'http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel';
    const identity = [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0];
    const depthLimit = 16;

    function xml(base64) {
        const text = new TextDecoder('utf-8').decode(model.decode(base64));
        const document = new DOMParser().parseFromString(text, 'application/xml');
        if (document.getElementsByTagName('parsererror').length)
            throw new Error('xml');
        return document;
    }

    function partPath(path) {
        return String(path || '').replace(/^\/+/, '');
    }

    function children(node, name) {
        return node ? Array.from(node.children).filter((child) => child.localName === name) : [];
    }

    // An attribute by its local name, whatever its prefix (p:path of the production extension).
    function attribute(element, name) {
        for (const item of element.attributes) {
            if (item.localName === name)
                return item.value;
        }
        return null;
    }

    // 3MF matrices are 4×3, for row vectors: "m00 m01 m02 m10 m11 m12 m20 m21 m22 m30 m31 m32".
    function matrix(text) {
        if (!text)
            return identity;
        const values = text.trim().split(/\s+/).map(Number);
        if (values.length !== 12 || !values.every(Number.isFinite))
            throw new Error('transform');
        return values;
    }

    // The transform `a` followed by `b`.
    function then(a, b) {
        const r = new Array(12);
        for (let i = 0; i < 4; i++) {
            for (let j = 0; j < 3; j++) {
                r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j] + (i === 3 ? b[9 + j] : 0);
            }
        }
        return r;
    }

    function place(m, x, y, z) {
        return [x * m[0] + y * m[3] + z * m[6] + m[9], x * m[1] + y * m[4] + z * m[7] + m[10], x * m[2] + y * m[5] + z * m[8] + m[11]];
    }

    function rootPart(payload) {
        for (const relationship of xml(payload.relationships).getElementsByTagNameNS('*', 'Relationship')) {
            if (relationship.getAttribute('Type') === modelType)
                return partPath(relationship.getAttribute('Target'));
        }
        throw new Error('relationships');
    }

    model.formats['3MF'] = function (bytes) {
        const payload = JSON.parse(new TextDecoder('utf-8').decode(bytes));
        const parts = payload.parts || {};
        const documents = new Map();
        const mesh = new model.Mesh(1024);

        function part(path) {
            if (!documents.has(path)) {
                if (!Object.prototype.hasOwnProperty.call(parts, path))
                    throw new Error('part');
                const document = xml(parts[path]);
                const objects = new Map();
                for (const object of document.getElementsByTagNameNS('*', 'object'))
                    objects.set(object.getAttribute('id'), object);
                documents.set(path, { document: document, objects: objects });
            }
            return documents.get(path);
        }

        function addMesh(node, transform) {
            const vertices = children(children(node, 'vertices')[0], 'vertex').map((vertex) =>
                place(transform, Number(vertex.getAttribute('x')), Number(vertex.getAttribute('y')), Number(vertex.getAttribute('z'))));
            for (const triangle of children(children(node, 'triangles')[0], 'triangle')) {
                const corners = ['v1', 'v2', 'v3'].map((name) => vertices[Number(triangle.getAttribute(name))]);
                if (corners.some((corner) => corner === undefined))
                    throw new Error('vertex index');
                mesh.add(...corners[0], ...corners[1], ...corners[2]);
            }
        }

        function addObject(path, id, transform, depth) {
            if (depth > depthLimit)
                throw new Error('components');
            const object = part(path).objects.get(id);
            if (!object)
                throw new Error('object');
            for (const node of children(object, 'mesh'))
                addMesh(node, transform);
            for (const component of children(children(object, 'components')[0], 'component')) {
                const inside = attribute(component, 'path');
                addObject(inside ? partPath(inside) : path, component.getAttribute('objectid'),
                          then(matrix(component.getAttribute('transform')), transform), depth + 1);
            }
        }

        const root = rootPart(payload);
        const build = part(root).document.getElementsByTagNameNS('*', 'build')[0];
        for (const item of children(build, 'item')) {
            const inside = attribute(item, 'path');
            addObject(inside ? partPath(inside) : root, item.getAttribute('objectid'), matrix(item.getAttribute('transform')), 0);
        }
        return mesh;
    };
})();
