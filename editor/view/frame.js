// Drawing at most once per animation frame, however many changes asked for it meanwhile.

/** @param {() => void} draw @returns {() => void} the function that asks for a draw */
export function oncePerFrame(draw) {
  let pending = false;
  return () => {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => {
      pending = false;
      draw();
    });
  };
}
