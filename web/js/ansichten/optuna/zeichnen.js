// The view's one drawing routine, handed in by the view so that the parts
// that change the state can ask for a drawing without importing the view.
let zeichne = () => {};

export function beimZeichnen(fn) {
  zeichne = fn;
}

export function zeichneNeu() {
  zeichne();
}
