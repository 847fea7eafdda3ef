// Starts the S3 peer on a loopback address and a free port, on a fresh data folder, and prints
// "PORT n". Run as: node --openssl-legacy-provider launch.js <dataDir> [address [key.pem cert.pem]]
// (with a key and certificate it speaks HTTPS only).
// Two corrections make it sign-check the way S3 does: the bucket listing path keeps its trailing
// slash, and the copy source is fully decoded after the signature check.
const authPath = require.resolve('@20minutes/s3rver/lib/middleware/authentication');
const orig = require(authPath);
require.cache[authPath].exports = () => {
  const mw = orig();
  return async (ctx, next) => {
    const trailing = ctx.params.bucket && !ctx.params.key && ctx.path === `/${ctx.params.bucket}/`;
    const b = ctx.params.bucket;
    if (trailing) ctx.params.bucket = b + '/';
    return mw(ctx, async () => {
      if (trailing) ctx.params.bucket = b;
      const src = ctx.headers['x-amz-copy-source'];
      if (src) ctx.headers['x-amz-copy-source'] = encodeURI(decodeURIComponent(src));
      return next();
    });
  };
};
const S3rver = require('@20minutes/s3rver');
// A second key whose id is as long as real ones, for clients that check the id's form.
require('@20minutes/s3rver/lib/models/account').DUMMY_ACCOUNT.createKeyPair('VFTESTKEY1', 'S3RVER');
const fs = require('fs');
const tls = process.argv[5] ? { key: fs.readFileSync(process.argv[4]), cert: fs.readFileSync(process.argv[5]) } : {};
new S3rver({ address: process.argv[3] || '127.0.0.1', port: 0, silent: true, directory: process.argv[2],
             configureBuckets: [{ name: 'bucket1' }], ...tls })
  .run().then(a => console.log(`PORT ${a.port}`));
