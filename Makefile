# The two set-up commands of a fresh machine.
.PHONY: run test

run:
	scripts/setup
	scripts/build --target korvex-core
	packaging/install-desktop-entry build/korvex-core
	build/korvex-core

test:
	scripts/test
