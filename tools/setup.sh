# Sourced by tools/test and tools/demo: the set-up they share.
#   install_missing_packages   installs the Debian packages of tools/packages
#                              that are not installed yet
#   configure_optimised DIR    configures the optimised build (warnings as
#                              errors) in DIR
#   build_progress             filters a build's output (standard input) to
#                              its progress: on a terminal one line that is
#                              rewritten, else every 10 %; each finished
#                              target on a line of its own
# Both commands configure build/ with the same cache settings, so that one
# never rebuilds what the other built.

install_missing_packages() {
	local pkg missing=() sudo=
	while read -r pkg; do
		[[ -z $pkg || $pkg == \#* ]] && continue
		dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'ok installed' || missing+=("$pkg")
	done <"$top/tools/packages"
	((${#missing[@]})) || return 0
	echo "== installing: ${missing[*]}"
	[[ $(id -u) -eq 0 ]] || sudo=sudo
	$sudo apt-get update -qq
	DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}

configure_optimised() {
	cmake -S "$top" -B "$1" -DQELO_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_CXX_FLAGS="-D_FORTIFY_SOURCE=3"
}

build_progress() {
	local tty=0 line pct=0 shown=0 name clear=
	[[ -t 1 ]] && tty=1 clear=$'\r\033[K'
	# A loop of the shell, not awk: Debian's awk (mawk) reads its input a
	# block at a time, so the progress would show minutes late. A target
	# with nothing to compile on the way is announced without a
	# percentage: it shows with the last one seen.
	while IFS= read -r line; do
		if [[ $line =~ ^\[\ *([0-9]+)%\] ]]; then
			pct=$((10#${BASH_REMATCH[1]}))
		elif [[ $line != "Built target "* ]]; then
			continue
		fi
		line=${line%"${line##*[![:space:]]}"}
		name=${line##*[[:space:]]}
		if [[ $line == *"Built target "* ]]; then
			printf '%s   [%3d%%] built %s\n' "$clear" "$pct" "$name"
			shown=0
		elif ((tty)); then
			printf '%s   [%3d%%] %s' "$clear" "$pct" "$name"
		elif ((pct >= shown + 10)); then
			printf '   [%3d%%] %s\n' "$pct" "$name"
			shown=$((pct - pct % 10))
		fi
	done
}
