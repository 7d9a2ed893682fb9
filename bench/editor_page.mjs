// The editor page in headless Chromium (tests/page's playwright-core and harness): the overview's
// first paint for a font of 2,500 glyphs after the page loads (and the part of it that comes after
// the outlines have arrived, which is the page's own work), the work of one frame while a point
// of a 300-point glyph is dragged, and the page's JavaScript heap with the overview open.
//   node bench/editor_page.mjs [rounds]
import { startEditorHarness } from '../tests/page/editor_harness.mjs';
import { FakeFontApi, glyph } from '../tests/page/font_api_fake.mjs';

const ROUNDS = Number(process.argv[2] ?? 5);
const GLYPHS = 2500;
const DRAG_STEPS = 200;

// A closed contour of `count` points: smooth curve points around an ellipse, two handles each.
function ring(count, rx, ry, cx, cy) {
  const points = [];
  const segments = count / 3;
  for (let i = 0; i < segments; i += 1) {
    const a = (2 * Math.PI * i) / segments;
    const step = (2 * Math.PI) / segments / 3;
    const at = (t) => ({ x: Math.round(cx + rx * Math.cos(t)), y: Math.round(cy + ry * Math.sin(t)) });
    points.push({ ...at(a), type: 'curve', smooth: true }, { ...at(a + step), type: 'offcurve' },
                { ...at(a + 2 * step), type: 'offcurve' });
  }
  return { points };
}

function font() {
  const api = new FakeFontApi();
  api.glyphs.clear();
  for (let i = 0; i < GLYPHS; i += 1) {
    api.put(glyph(`g${i}`, [0x4e00 + i], 600, [ring(24, 250, 300, 300, 350), ring(12, 100, 150, 300, 350)]));
  }
  api.put(glyph('heavy', [], 1000, [ring(300, 450, 350, 500, 350)]));
  return api;
}

const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(p * values.length))];

const harness = await startEditorHarness();
const paints = [];
const afterOutlines = [];
const frames = [];
const heaps = [];
try {
  for (let round = 0; round < ROUNDS; round += 1) {
    await harness.withPage({ font: font() }, async (editor) => {
      const { page } = editor;
      await page.waitForFunction(() => performance.getEntriesByName('overview-painted').length > 0, null, { timeout: 60000 });
      const [paint, own] = await page.evaluate(() => {
        const painted = performance.getEntriesByName('overview-painted')[0].startTime;
        const outlines = performance.getEntriesByType('resource').find((entry) => entry.name.includes('/api/outlines'));
        return [painted - performance.getEntriesByType('navigation')[0].loadEventEnd, painted - outlines.responseEnd];
      });
      paints.push(paint);
      afterOutlines.push(own);
      const session = await page.context().newCDPSession(page);
      await session.send('HeapProfiler.collectGarbage');
      heaps.push((await page.evaluate(() => performance.memory?.usedJSHeapSize ?? 0)) / 2 ** 20);

      await page.fill('#search', 'heavy');
      await editor.openGlyph('heavy');
      const start = await editor.at(950, 350);
      await page.mouse.move(start.x, start.y);
      await page.mouse.down();
      for (let i = 1; i <= DRAG_STEPS; i += 1) {
        // The pointer event's own work, then the picture of the frame it caused.
        const handled = await page.evaluate(([x, y]) => {
          const canvas = document.getElementById('glyph-canvas');
          const t0 = performance.now();
          canvas.dispatchEvent(new PointerEvent('pointermove', { clientX: x, clientY: y, buttons: 1, bubbles: true }));
          return performance.now() - t0;
        }, [start.x + i, start.y + (i % 7)]);
        await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
        frames.push(handled + Number(await page.$eval('#glyph-canvas', (c) => c.dataset.drawMs)));
      }
      await page.mouse.up();
    });
  }
} finally {
  await harness.close();
}
const median = (values) => percentile(values, 0.5);
console.log(`overview first paint after load (${GLYPHS} glyphs): median ${median(paints).toFixed(0)} ms, max ${Math.max(...paints).toFixed(0)} ms`);
console.log(`  of which after the outlines arrived (parsing them, the model, the first cells): median ${median(afterOutlines).toFixed(0)} ms`);
console.log(`frame work while dragging a point of a 300-point glyph: p50 ${median(frames).toFixed(2)} ms, p95 ${percentile(frames, 0.95).toFixed(2)} ms`);
console.log(`JavaScript heap with the overview open: median ${median(heaps).toFixed(1)} MiB`);
