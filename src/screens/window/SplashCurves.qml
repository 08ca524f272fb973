pragma Singleton
import QtQml

// The splash's easing curves, each over a fraction of its clock.
QtObject {
    // The progress of t through [from, to], clamped to 0 … 1.
    function interval(t: real, from: real, to: real): real {
        return Math.max(0, Math.min(1, (t - from) / (to - from)))
    }
    function easeOut(x: real): real { return 1 - (1 - x) * (1 - x) }
    function easeOutCubic(x: real): real { return 1 - Math.pow(1 - x, 3) }
    function easeIn(x: real): real { return x * x }
    function easeInOut(x: real): real { return x < 0.5 ? 2 * x * x : 1 - Math.pow(-2 * x + 2, 2) / 2 }
}
