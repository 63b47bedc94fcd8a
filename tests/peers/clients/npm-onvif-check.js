// Drives the emulator with the npm package `onvif`, an ONVIF client we did
// not write: connect (time, services, profiles), device information, stream
// URIs, PTZ (continuous move, stop, presets, home) and time (read, set),
// each checked against the emulator's own state on its control channel, and
// a wrong password refused. Run by run-with-emulator.py, which passes the
// emulator's READY line in EMULATOR_READY. Prints 'N passed, N failed'.
'use strict';
const assert = require('assert');
const http = require('http');
const { promisify } = require('util');
const { Cam } = require('onvif');

const ready = JSON.parse(process.env.EMULATOR_READY);
const control = process.env.EMULATOR_CONTROL;
let passed = 0;
let failed = 0;

function controlRequest(method, path) {
  return new Promise((resolve, reject) => {
    const request = http.request(control + path, { method }, (reply) => {
      let body = '';
      reply.on('data', (chunk) => { body += chunk; });
      reply.on('end', () => resolve(JSON.parse(body)));
    });
    request.on('error', reject);
    request.end();
  });
}

function connect(camera, password) {
  return new Promise((resolve, reject) => {
    const cam = new Cam({ hostname: camera.address, port: camera.port, username: camera.user,
      password, timeout: 5000, preserveAddress: true }, (error) => {
      if (error) reject(error); else resolve(cam);
    });
  });
}

function call(cam, name, ...args) {
  return promisify(cam[name]).call(cam, ...args);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const inLoopback = (uri) => /^rtsp:\/\/127\.\d+\.\d+\.\d+(:\d+)?\//.test(uri);

async function check(name, body) {
  try {
    await body();
    passed += 1;
    console.log(`ok   ${name}`);
  } catch (error) {
    failed += 1;
    console.log(`FAIL ${name}: ${error && error.stack ? error.stack : error}`);
  }
}

async function main() {
  for (const camera of ready.cameras) {
    let cam = null;
    await check(`${camera.name}: connect with its clock ${camera.address}:${camera.port}`, async () => {
      cam = await connect(camera, camera.password);
      const state = await controlRequest('GET', `/state?camera=${camera.index}`);
      const shift = (cam.timeShift + process.uptime() * 1000) / 1000 - Date.now() / 1000;
      assert(Math.abs(shift - state.clock.offset_s) < 2.5,
        `clock offset seen ${shift}, camera's ${state.clock.offset_s}`);
      assert.strictEqual(cam.profiles.length, state.channels * 2);
      assert.strictEqual(cam.videoSources.length || 1, state.channels);
    });
    if (!cam) continue;
    const state = await controlRequest('GET', `/state?camera=${camera.index}`);

    await check(`${camera.name}: device information`, async () => {
      const info = await call(cam, 'getDeviceInformation');
      assert.strictEqual(info.hardwareId, camera.name);
    });

    await check(`${camera.name}: a stream URI for every profile, inside 127.0.0.0/8`, async () => {
      for (const profile of cam.profiles) {
        const stream = await call(cam, 'getStreamUri', { protocol: 'RTSP', profileToken: profile.$.token });
        assert(inLoopback(stream.uri), `URI ${stream.uri}`);
        const served = Object.values(state.streams).find((s) => s.profile === profile.$.token);
        assert.strictEqual(stream.uri, served.uri);
        assert.strictEqual(Number(profile.videoEncoderConfiguration.resolution.width), served.width);
      }
    });

    await check(`${camera.name}: continuous move pans the head, stop holds it`, async () => {
      const token = cam.profiles[0].$.token;
      await call(cam, 'continuousMove', { profileToken: token, x: 0.5, y: -0.25, zoom: 0.5 });
      await sleep(400);
      await call(cam, 'stop', { profileToken: token, panTilt: true, zoom: true });
      const status = await call(cam, 'getStatus', { profileToken: token });
      const head = (await controlRequest('GET', `/state?camera=${camera.index}`)).ptz[0];
      assert(Number(status.position.x) > 0.05, `pan ${status.position.x}`);
      assert(Number(status.position.y) < -0.02, `tilt ${status.position.y}`);
      assert(Math.abs(Number(status.position.x) - head.pan) < 0.001);
      assert.strictEqual(head.moving, false);
      await sleep(200);
      const later = (await controlRequest('GET', `/state?camera=${camera.index}`)).ptz[0];
      assert.strictEqual(later.pan, head.pan);
    });

    await check(`${camera.name}: presets and home position`, async () => {
      const token = cam.profiles[0].$.token;
      const reply = await call(cam, 'setPreset', { profileToken: token, presetName: 'door' });
      const presetToken = reply[0].setPresetResponse[0].presetToken[0];
      const stored = (await controlRequest('GET', `/state?camera=${camera.index}`)).ptz[0];
      await call(cam, 'gotoHomePosition', { profileToken: token });
      let head = (await controlRequest('GET', `/state?camera=${camera.index}`)).ptz[0];
      assert.deepStrictEqual([head.pan, head.tilt, head.zoom], [0, 0, 0]);
      const presets = await call(cam, 'getPresets', { profileToken: token });
      assert.strictEqual(presets.door, presetToken);
      await call(cam, 'gotoPreset', { profileToken: token, preset: presetToken });
      head = (await controlRequest('GET', `/state?camera=${camera.index}`)).ptz[0];
      assert.deepStrictEqual([head.pan, head.tilt], [stored.pan, stored.tilt]);
      await call(cam, 'removePreset', { profileToken: token, presetToken });
      await assert.rejects(call(cam, 'gotoPreset', { profileToken: token, preset: presetToken }));
    });

    await check(`${camera.name}: set the clock to the host's time (manual, UTC)`, async () => {
      await call(cam, 'setSystemDateAndTime', { dateTime: new Date(), dateTimeType: 'Manual',
        daylightSavings: false, timezone: 'UTC0' });
      const after = await controlRequest('GET', `/state?camera=${camera.index}`);
      assert(Math.abs(after.clock.offset_s) < 1.5, `offset after set ${after.clock.offset_s}`);
      assert.strictEqual(after.clock.tz, 'UTC0');
      assert.strictEqual(after.clock.sets, state.clock.sets + 1);
      const time = await call(cam, 'getSystemDateAndTime');
      assert(Math.abs(time.getTime() - Date.now()) < 2500, `read back ${time.toISOString()}`);
    });

    await check(`${camera.name}: a wrong password is refused`, async () => {
      const before = (await controlRequest('GET', `/state?camera=${camera.index}`)).auth_rejected;
      const bad = await connect(camera, camera.password + 'x').catch((error) => error);
      const refused = bad instanceof Error
        ? bad : await call(bad, 'getDeviceInformation').then(() => null, (error) => error);
      assert(refused instanceof Error, 'wrong password accepted');
      const after = (await controlRequest('GET', `/state?camera=${camera.index}`)).auth_rejected;
      assert(after > before, 'the camera saw no refused token');
    });
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exitCode = failed === 0 && passed > 0 ? 0 : 1;
}

main().catch((error) => { console.error(error); process.exitCode = 1; });
