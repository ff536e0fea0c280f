// The main window; filled in by the window's own change.
