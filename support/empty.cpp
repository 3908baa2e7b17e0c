// Keeps every static library non-empty while its sources are being written.
