# Aliases for the README's two commands (./run demo, ./run test) and the
# others of ./run, for those who have make. Each installs what it needs first.
.PHONY: demo test package build deps

demo:
	./run demo

test:
	./run test

package:
	./run package

build:
	./run build

deps:
	scripts/install-deps.sh test
