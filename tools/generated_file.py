"""What the build-time generators share: writing their output."""


def write_if_changed(path, text):
    """Writes `text` to `path` only when it differs from what is there, so
    that a reconfigure does not rebuild what depends on the file."""
    try:
        with open(path, "r", encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
