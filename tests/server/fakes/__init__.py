"""Fake services on 127.0.0.1 for the server-side Python tests."""
